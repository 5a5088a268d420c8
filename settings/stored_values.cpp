/*
 * Applies the stored values to the port's settings in a fixed order, through the caller's readers,
 * so the settings file and the registry share one path. Each listed text is applied first and then
 * checked against its list. A text the list does not hold is noted together with what the settings
 * took instead. CustomBaudRate is read only under a custom rate, and Reset is parsed only to
 * decide whether it is noted.
 */
#include "settings/stored_values.h"

#include <span>

#include "port/reset_sequence.h"
#include "settings/setting_texts.h"

namespace {

// Whether `text` is one of the list's texts, in any letter case. An empty text is a value
// that is not there, which takes the fallback as it always has.
bool Listed(std::span<const char* const> texts, const std::string& text) {
    // A missing value reads as empty text, so it is never noted, even though it takes the
    // fallback.
    if (text.empty()) return true;
    for (const char* item : texts)
        if (EqualsIgnoringCase(item, text)) return true;
    return false;
}

}  // namespace

void ApplyStoredValues(const StoredValueReaders& read, PortSettings& settings, std::vector<UntakenValue>* untaken) {
    // With untaken null, every note is dropped, while the values are still applied.
    const auto note = [untaken](const StoredText& stored, const char* name, std::string taken) {
        if (untaken != nullptr) untaken->push_back({stored.key, name, stored.text, std::move(taken)});
    };
    const auto listed = [&](const char* name, std::span<const char* const> texts, const auto& apply,
                            const auto& takenText) {
        const StoredText stored = read.text(name);
        // The value is applied before the check, so takenText reports the fallback the settings
        // now hold. For example, BaudRate "fast" notes the rate the match chose for it.
        apply(stored.text);
        if (!Listed(texts, stored.text)) note(stored, name, takenText());
    };

    // Port takes any text and has no list, so it is never noted.
    settings.Port = read.text("Port").text;
    listed(
        "BaudRate", BaudRateTexts(), [&](const std::string& t) { settings.BaudRate = MatchBaudRate(t); },
        [&] { return BaudRateText(settings.BaudRate); });
    // Tests the rate just applied. read.integer raises when the value is missing or is no dword,
    // and everything applied before it stays.
    if (settings.BaudRate == brCustom) {
        std::int32_t rate = 0;
        const StoredText stored = read.integer("CustomBaudRate", rate);
        // No line runs at 0 bits per second, nor at a negative rate (0xFFFFFFFF as a dword):
        // the rate stays as it was.
        if (rate > 0) settings.CustomBaudRate = rate;
        else note(stored, "CustomBaudRate", std::to_string(settings.CustomBaudRate));
    }
    listed(
        "StopBits", StopBitsTexts(), [&](const std::string& t) { settings.StopBits = MatchStopBits(t); },
        [&] { return StopBitsText(settings.StopBits); });
    listed(
        "DataBits", DataBitsTexts(), [&](const std::string& t) { settings.DataBits = MatchDataBits(t); },
        [&] { return DataBitsText(settings.DataBits); });
    listed(
        "Parity", ParityTexts(), [&](const std::string& t) { settings.Parity.Bits = MatchParity(t); },
        [&] { return ParityText(settings.Parity.Bits); });
    listed(
        "FlowControl", FlowControlTexts(), [&](const std::string& t) { ApplyFlowControlText(settings.FlowControl, t); },
        [&] { return FlowControlSummary(settings.FlowControl); });
    const StoredText reset = read.text("Reset");
    settings.Reset = StoredResetText(reset.text);
    if (!reset.text.empty()) {
        try {
            (void)ResetSequence::Parse(reset.text);
        } catch (const ResetSequenceError&) {
            // settings.Reset keeps what StoredResetText made of the text, and that is reported as
            // the value taken.
            note(reset, "Reset", settings.Reset);
        }
    }
}

// Builds the line from the value's name, its stored text in quotes and the text taken instead.
std::string UntakenValueLine(const UntakenValue& value) {
    return "Сохранённое значение " + value.name + " = \"" + value.text + "\" не подходит, взято " + value.taken;
}
