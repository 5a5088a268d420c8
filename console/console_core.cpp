#include "console/console_core.h"

#include <algorithm>
#include <span>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "system/file_errors.h"
#include "image/load_and_program.h"
#include "port/net_port_name.h"
#include "port/reset_sequence.h"
#include "programming/board_reset.h"
#include "programming/error_box_text.h"
#include "programming/held_write_notice.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/run_state.h"
#include "programming/station.h"
#include "programming/waiting_port.h"
#include "settings/setting_texts.h"
#include "settings/settings_store_error.h"

namespace {

// Marks a Program command as running for as long as its handler has not returned,
// whichever way it leaves.
class RunMark {
public:
    explicit RunMark(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunMark() { flag_ = false; }
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;

private:
    bool& flag_;
};

// Who is asked while a write is held back, for as long as this lives.
class HeldWrites {
public:
    HeldWrites(LinePort& port, const WriteGiveUp& giveUp) : port_(port) { port_.SetWriteGiveUp(giveUp); }
    ~HeldWrites() { port_.SetWriteGiveUp({}); }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

private:
    LinePort& port_;
};

// The status bar's text before any block has been sent.
constexpr const char* kStatusAtStart = "Адрес:";

std::size_t Index(ConsoleButton button) { return static_cast<std::size_t>(button); }

// Found without regard to letter case; a setting that is not among the items selects nothing.
int FindItem(const std::vector<std::string>& items, const std::string& current) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (EqualsIgnoringCase(items[i], current)) return static_cast<int>(i);
    return -1;
}

SetupList MakeList(const char* label, std::span<const char* const> texts, const std::string& current) {
    SetupList list;
    list.label = label;
    list.items.assign(texts.begin(), texts.end());
    list.selected = FindItem(list.items, current);
    return list;
}

// The chosen item's text; "" for a list that shows no selection.
std::string ChosenText(const SetupList& list, int choice) {
    if (choice < 0 || static_cast<std::size_t>(choice) >= list.items.size()) return {};
    return list.items[static_cast<std::size_t>(choice)];
}

}  // namespace

std::string FileErrorAdvice(const EInOutError& error) {
    // The file error's own text is English, as the system's words are; the window's line
    // beneath it is Russian.
    if (std::string_view(error.what()).starts_with("File is held by another program"))
        return "Файл занят другой программой: закройте её или дождитесь, пока она закончит работу с файлом, и "
               "попробуйте снова.";
    return {};
}

std::string SettingsStoreAdvice(const ESettingsStore& error) {
    const bool registry = error.Where().rfind("HKEY_", 0) == 0;
    return std::string(registry ? "Раздел реестра " : "Файл ") + error.Where() + " не записан: " + error.Reason() +
           ".\n" +
           (registry ? "Запустите программу с правами на запись в этот раздел"
                     : "Проверьте, что папка есть и доступна для записи и что диск не заполнен") +
           ", затем откройте «Настройки» и нажмите OK ещё раз. До закрытия программы действуют выбранные настройки.";
}

TForm1::TForm1(ConsoleFace& face, ConsoleSystem system)
    : face_(face),
      port_(std::move(system.port)),
      clock_(system.clock != nullptr ? *system.clock : steadyClock_),
      settings_(system.settings != nullptr ? *system.settings : storedSettings_),
      ports_(system.ports != nullptr ? *system.ports : systemPorts_),
      currentDirectory_(system.currentDirectory ? std::move(system.currentDirectory) : CurrentDirectory),
      buttons_{{"Подключение", true}, {"Настройки", true}, {"", true}} {
    if (!port_) throw std::invalid_argument("TForm1 needs a port");
}

TForm1::~TForm1() = default;

void TForm1::Create() {
    // The captions the window is designed with; Button3 gets its own in FormCreate.
    SetCaption(ConsoleButton::Button1, "Подключение");
    SetCaption(ConsoleButton::Button2, "Настройки");
    face_.SetStatusText(statusText_);
    face_.SetGaugePercent(GaugePercent());
    Guarded(&TForm1::FormCreate);
}

void TForm1::Click(ConsoleButton button) {
    // As the toolkits do: a disabled button takes no click (a stopping run's line is still its
    // own until the run has ended).
    if (!buttons_[Index(button)].enabled) return;
    switch (button) {
        case ConsoleButton::Button1: Guarded(&TForm1::Button1Click); return;
        case ConsoleButton::Button2: Guarded(&TForm1::Button2Click); return;
        case ConsoleButton::Button3: Guarded(&TForm1::Button3Click); return;
    }
}

void TForm1::MemoDoubleClick() { Guarded(&TForm1::Memo1DblClick); }

bool TForm1::CloseRequested() {
    bool canClose = true;
    try {
        FormCloseQuery(canClose);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
    return canClose;
}

void TForm1::Guarded(void (TForm1::*handler)()) {
    try {
        try {
            (this->*handler)();
        } catch (const EBoardReset& e) {
            ShowError(e.what(), e.Advice(Language::Russian));
        } catch (const EInOutError& e) {
            ShowError(e.what(), FileErrorAdvice(e));
        } catch (const std::exception& e) {
            ShowError(e.what());
        } catch (...) {
            ShowError("Unknown exception");
        }
    } catch (...) {
        // Showing the box itself failed (no memory): nothing is left to tell the operator with.
    }
}

void TForm1::ShowError(const std::string& text, const std::string& advice) {
    face_.ShowErrorBox(ErrorBoxText(text), advice);
}

const ButtonView& TForm1::Button(ConsoleButton button) const { return buttons_[Index(button)]; }

void TForm1::SetCaption(ConsoleButton button, const std::string& caption) {
    buttons_[Index(button)].caption = caption;
    face_.SetButtonCaption(button, caption);
}

void TForm1::SetEnabled(ConsoleButton button, bool enabled) {
    buttons_[Index(button)].enabled = enabled;
    face_.SetButtonEnabled(button, enabled);
}

int TForm1::GaugePercent() const {
    return static_cast<int>(std::uint64_t{gaugeValue_} * 100 / AppAreaSize);
}

void TForm1::FormCreate() {
    StartDir = currentDirectory_();
    StopFlag = true;
    SetCaption(ConsoleButton::Button3, "Прошить");
    SetEnabled(ConsoleButton::Button3, false);
    // Values read before a failed load stay applied.
    PortSettings settings = port_->Settings();
    struct Apply {
        LinePort& port;
        PortSettings& settings;
        ~Apply() { port.SetSettings(settings); }
    } apply{*port_, settings};
    settings_.Load(settings);
    // The lists keep their items; a stored value none of them holds is said, not passed over.
    for (const UntakenValue& value : settings_.Untaken()) face_.Memo().AppendLine(UntakenValueLine(value));
}

void TForm1::Button1Click() {
    if (port_->Connected()) {
        SetCaption(ConsoleButton::Button1, "Подключение");
        port_->PortClose();
        face_.Memo().AppendLine("Отключились.");
        SetEnabled(ConsoleButton::Button3, false);
        SetEnabled(ConsoleButton::Button2, true);
        return;
    }
    try {
        port_->PortOpen();
    } catch (const EComPort& e) {
        // The error box says what failed; beneath it, what the operator can do about it.
        const std::string advice = ports_.OpenAdvice(port_->Port(), e);
        if (advice.empty()) throw;
        ShowError(e.what(), advice);
        return;
    }
    if (port_->Connected()) {
        SetCaption(ConsoleButton::Button1, "Отключение");
        face_.Memo().AppendLine("Подключились к " + port_->Port() + ".");
        SetEnabled(ConsoleButton::Button3, true);
        SetEnabled(ConsoleButton::Button2, false);
    } else {
        face_.Memo().AppendLine("Ошибка открытия " + port_->Port() + ".");
    }
}

void TForm1::Button2Click() {
    const std::vector<SerialPortInfo> ports = ports_.List();
    const SetupLists lists = MakeSetupLists(port_->Settings(), ports);
    if (const std::optional<SetupChoice> choice = face_.ShowSetupDialog(lists))
        port_->SetSettings(ApplySetupChoice(port_->Settings(), lists, *choice));
    // Cancel stores too: the settings as they were.
    try {
        settings_.Save(port_->Settings());
    } catch (const ESettingsStore& e) {
        ShowError(e.what(), SettingsStoreAdvice(e));
    }
}

void TForm1::Memo1DblClick() { face_.ClearMemo(); }

void TForm1::Button3Click() {
    if (!StopFlag) {
        StopFlag = true;
        face_.Memo().AppendLine("Программирование прервано");
        // The run ends at its next event point, and its own handler makes the window idle
        // once it has: until then the line is the run's, and no button may reach it.
        if (runInProgress_) {
            SetEnabled(ConsoleButton::Button3, false);
            return;
        }
        // A run abandoned by a failure has no handler left to do it.
        SetCaption(ConsoleButton::Button3, "Прошить");
        SetProgress(0);
        SetEnabled(ConsoleButton::Button1, true);
        return;
    }
    // A close came during a run and that run's handler is still finishing: a new run started
    // here would run nested inside it.
    if (runInProgress_) return;

    RunMark mark(runInProgress_);
    SetEnabled(ConsoleButton::Button1, false);
    StopFlag = false;
    SetCaption(ConsoleButton::Button3, "Остановить");
    // A new run starts from nothing written: the last run's 100 % and last address would
    // read as this one's until its first block is written.
    SetProgress(0);
    SetAddressText(kStatusAtStart);
    try {
        // A write that flow control holds back lets the window breathe after each step of
        // waiting, so that "Остановить" and closing the window end it, as they end a run.
        HeldWriteNotice notice(face_.Memo(), clock_, port_->Settings().FlowControl);
        const HeldWrites held(*port_, [this, &notice] {
            notice.Asked();
            ProcessPendingEvents();
            return StopFlag;
        });
        // Reply collections sleep on the line instead of spinning; window events are handled
        // at the run's own points, and inside a collection only once it has run long.
        PortWatch watch(*port_);
        WaitingPort line(*port_, watch);
        // Read afresh at every run: the settings may have changed since the last.
        const ResetSequence reset = ResetSequence::Parse(StoredResetText(port_->Settings().Reset));
        Station station{line, clock_, face_.Memo(), *this, line};
        station.reset = &reset;
        station.pauseRunsOutOnStop = [this] { return closeRequested_; };
        LoadAndProgram(station, face_);
    } catch (const EComPort& e) {
        // The run is abandoned as with any failure (the restoring steps below do not run);
        // a network connection that dropped gets the same advice as a port that would not open.
        const std::string advice = ports_.OpenAdvice(port_->Port(), e);
        if (StopFlag) SettleStoppedRun();
        if (advice.empty()) throw;
        ShowError(e.what(), advice);
        return;
    } catch (...) {
        if (StopFlag) SettleStoppedRun();
        throw;
    }
    // A stopped run leaves the gauge empty, as the window has always shown a stop.
    if (StopFlag) SetProgress(0);
    SetEnabled(ConsoleButton::Button1, true);
    SetEnabled(ConsoleButton::Button3, true);
    StopFlag = true;
    SetCaption(ConsoleButton::Button3, "Прошить");
    Guarded(&TForm1::Button1Click);  // the click in code; the port is open, so this disconnects
}

void TForm1::FormCloseQuery(bool& /*canClose*/) {
    closeRequested_ = true;
    StopFlag = true;
}

void TForm1::SettleStoppedRun() {
    // A run that fails once a stop was asked for leaves no run to stop: the window is Online
    // with the port open, as after "Остановить" in an abandoned run.
    SetProgress(0);
    SetCaption(ConsoleButton::Button3, "Прошить");
    SetEnabled(ConsoleButton::Button3, true);
    SetEnabled(ConsoleButton::Button1, true);
}

void TForm1::SetProgress(std::uint32_t value) {
    const int before = GaugePercent();
    gaugeValue_ = std::min(value, static_cast<std::uint32_t>(AppAreaSize));
    if (GaugePercent() != before) face_.SetGaugePercent(GaugePercent());
}

void TForm1::SetAddressText(const std::string& text) {
    statusText_ = text;
    face_.SetStatusText(text);
}

void TForm1::ProcessPendingEvents() { face_.ProcessPendingEvents(); }

void TForm1::LookInsideCollection() { face_.ProcessPendingEvents(); }

SetupLists TForm1::MakeSetupLists(const PortSettings& settings, const std::vector<SerialPortInfo>& systemPorts) {
    // A port on a serial server is in no list the system keeps: the stored one comes first,
    // selected, so OK keeps it.
    std::vector<SerialPortInfo> ports = systemPorts;
    if (IsNetPortName(settings.Port)) ports.insert(ports.begin(), {settings.Port, "network serial server"});
    SetupLists lists;
    SetupList& port = lists[0];
    port.label = "Port";
    for (const SerialPortInfo& info : ports) {
        port.items.push_back(info.name);
        port.tips.push_back(info.description);
    }
    port.selected = FindItem(port.items, settings.Port);
    lists[1] = MakeList("Baud rate", BaudRateTexts(), BaudRateText(settings.BaudRate));
    lists[2] = MakeList("Data bits", DataBitsTexts(), DataBitsText(settings.DataBits));
    lists[3] = MakeList("Stop bits", StopBitsTexts(), StopBitsText(settings.StopBits));
    lists[4] = MakeList("Parity", ParityTexts(), ParityText(settings.Parity.Bits));
    lists[5] = MakeList("Flow control", FlowControlTexts(), FlowControlSummary(settings.FlowControl));
    // Shown by what each does, stored by name; the items follow ResetPresetNames().
    SetupList& reset = lists[6];
    reset.label = "Сброс";
    reset.items = {"Нет", "DTR", "RTS", "DTR и RTS"};
    reset.selected = FindItem(ResetPresetNames(), StoredResetText(settings.Reset));
    return lists;
}

PortSettings TForm1::ApplySetupChoice(const PortSettings& settings, const SetupLists& lists,
                                      const SetupChoice& choice) {
    PortSettings chosen = settings;
    chosen.Port = ChosenText(lists[0], choice[0]);
    chosen.BaudRate = MatchBaudRate(ChosenText(lists[1], choice[1]));
    chosen.DataBits = MatchDataBits(ChosenText(lists[2], choice[2]));
    chosen.StopBits = MatchStopBits(ChosenText(lists[3], choice[3]));
    chosen.Parity.Bits = MatchParity(ChosenText(lists[4], choice[4]));
    ApplyFlowControlText(chosen.FlowControl, ChosenText(lists[5], choice[5]));
    if (choice[6] >= 0 && static_cast<std::size_t>(choice[6]) < ResetPresetNames().size())
        chosen.Reset = ResetPresetNames()[static_cast<std::size_t>(choice[6])];
    return chosen;
}
