#include "image/load_and_program.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "image/converter_end.h"
#include "image/image_file.h"
#include "image/image_file_dialog.h"
#include "image/image_format.h"
#include "image/image_paths.h"
#include "image/run_converter.h"
#include "programming/image.h"
#include "programming/image_checks.h"
#include "programming/log.h"
#include "programming/program_device.h"
#include "programming/run_state.h"
#include "programming/station.h"

namespace {

// Anything this short cannot be a whole application image.
constexpr std::uint64_t ShortestRefusedSize = 100000;
const std::string NoFile = "Нет файла!";
const std::string TooShort = "Слишком короткий файл!";
// A raw image chosen under the "*.bin" filter that is HEX text would program its text; an
// S-record text or an ELF file likewise.
const std::string HexTextAsRawImage = "Это HEX-файл, а не двоичный образ!";
const std::string SRecordAsRawImage = "Это файл S-record, а не двоичный образ!";
const std::string ElfAsRawImage = "Это ELF-файл, а не двоичный образ!";

// The line that refuses a raw image of this content, or nothing for a binary.
const std::string* RawRefusalOf(ImageContent content) {
    switch (content) {
        case ImageContent::Raw: return nullptr;
        case ImageContent::IntelHex: return &HexTextAsRawImage;
        case ImageContent::SRecord: return &SRecordAsRawImage;
        case ImageContent::Elf: return &ElfAsRawImage;
    }
    return nullptr;
}

// What the file's first bytes say it is; Raw when there is no such file.
ImageContent ContentOfFile(const std::string& path) {
    std::optional<ImageFile> file = ImageFile::OpenExisting(path);
    if (!file) return ImageContent::Raw;
    std::vector<std::uint8_t> head(FormatSniffBytes);
    head.resize(file->ReadFromStart(head.data(), head.size()));
    file->Close();
    return ContentOf(head.data(), head.size());
}

bool FileIsForTheConverter(const std::string& path) { return ContentOfFile(path) != ImageContent::Raw; }

const char* ContentName(ImageContent content) {
    switch (content) {
        case ImageContent::Raw: return "a binary image";
        case ImageContent::IntelHex: return "Intel HEX";
        case ImageContent::SRecord: return "S-record";
        case ImageContent::Elf: return "ELF";
    }
    return "";
}

// The line that says the file is another form than the one named for it, or nothing. A
// binary is left to the converter, which refuses it in its own words.
std::optional<std::string> NamedFormatWarning(const std::string& path, const ImageLoadRules& rules) {
    if (rules.format != ImageFormat::Converted || rules.namedContent == ImageContent::Raw) return std::nullopt;
    const ImageContent content = ContentOfFile(path);
    if (content == ImageContent::Raw || content == rules.namedContent) return std::nullopt;
    const std::string is = ContentName(content);
    const std::string named = ContentName(rules.namedContent);
    return InLanguage(rules.language,
                      FileNameOf(path) + " is " + is + ", not " + named + " as its format was given: it is converted as " + is,
                      FileNameOf(path) + " - это " + is + ", а не " + named + ", как было указано: он преобразуется как " + is);
}

bool IsToBeConverted(const std::string& path, ImageFormat format) {
    switch (format) {
        case ImageFormat::ByExtension: return IsConvertedImage(path);
        case ImageFormat::ByContent: return FileIsForTheConverter(path);
        case ImageFormat::Binary: return false;
        case ImageFormat::Converted: return true;
    }
    return false;
}

// The line that says why the converter gave no binary, or nothing when it gave one.
std::optional<std::string> FailureOf(const ConverterEnd& end, const std::string& program, Language language) {
    const auto say = [language](std::string english, std::string russian) {
        return InLanguage(language, std::move(english), std::move(russian));
    };
    const std::string code = std::to_string(end.code);
    switch (end.kind) {
        case ConverterEnd::Kind::Exited:
            if (end.code == 0) return std::nullopt;
            return say("hex2bin.exe failed with exit status " + code, "hex2bin.exe завершился с кодом " + code);
        case ConverterEnd::Kind::Killed:
            return say("hex2bin.exe was killed by signal ", "hex2bin.exe прерван сигналом ") + code + " (" +
                   end.reason + ")";
        case ConverterEnd::Kind::NotStarted:
            return say("cannot start hex2bin.exe ", "Не удалось запустить hex2bin.exe ") + program + ": " + end.reason;
        case ConverterEnd::Kind::Stopped: return say("hex2bin.exe was stopped", "hex2bin.exe остановлен");
        case ConverterEnd::Kind::Unknown:
            return say("hex2bin.exe ended, but how it ended could not be learned",
                       "hex2bin.exe завершился, но как именно, узнать не удалось");
    }
    return say("hex2bin.exe failed", "hex2bin.exe завершился с ошибкой");
}

// The bytes of the file past ImageBuffer's 256 KiB: how many, and how many of them are
// not 0xFF (content of the image that no run sends).
std::optional<std::string> UnreadTailWarning(ImageFile& file, Language language) {
    if (file.Size() <= ImageCapacity) return std::nullopt;
    const std::uint64_t unread = file.Size() - ImageCapacity;
    std::uint64_t programmed = 0;
    std::vector<std::uint8_t> chunk(65536);
    for (std::uint64_t at = ImageCapacity; at < file.Size();) {
        const std::size_t got = file.ReadAt(at, chunk.data(), chunk.size());
        if (got == 0) break;  // the file was cut meanwhile: what is gone is not counted
        programmed += static_cast<std::uint64_t>(std::count_if(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got),
                                                              [](std::uint8_t b) { return b != 0xFF; }));
        at += got;
    }
    const std::string count = std::to_string(unread);
    const std::string kept = std::to_string(programmed);
    return InLanguage(language,
                      count + " bytes past 256 KiB (from 0x40000 on) are not read; " +
                          (programmed == 0 ? std::string("all of them are 0xFF")
                                           : kept + " of them are not 0xFF and are not sent"),
                      count + " байт после 256 КиБ (с 0x40000) не прочитаны; " +
                          (programmed == 0 ? std::string("все они 0xFF") : kept + " из них не 0xFF и не передаются"));
}

}  // namespace

ImageLoad LoadImageFile(Log& log, ImageFileDialog& dialog, const ImageLoadRules& rules) {
    ImageLoad load;
    const std::optional<std::string> chosen = dialog.ChooseImageFile();
    if (!chosen) return load;

    std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0xFF});
    log.AppendLine("Загружаю файл: " + FileNameOf(*chosen));
    const auto refuse = [&](const std::string& line) {
        log.AppendLine(line);
        if (load.refusal.empty()) load.refusal = line;
    };

    std::string pathToRead = *chosen;
    const bool convert = IsToBeConverted(*chosen, rules.format);
    if (const std::optional<std::string> other = NamedFormatWarning(*chosen, rules)) {
        log.AppendLine(*other);
        load.warnings.push_back(*other);
    }
    if (convert) {
        const std::string converted =
            rules.convertedPathFor ? rules.convertedPathFor(*chosen) : ConvertedPathOf(*chosen);
        std::optional<std::string> failure;
        // A binary left from an earlier conversion must not pass for this one's output: one
        // that cannot be deleted ends the load before the converter runs.
        if (const std::optional<std::string> why = DeleteFileIfThere(converted)) {
            failure = InLanguage(rules.language, "cannot delete the old ", "Не удалось удалить старый ") + converted +
                      ": " + *why;
        } else {
            // The converter's first chunk never joins a line logged before it, so every
            // line from here on is the converter's.
            const std::size_t before = log.LineCount();
            const ConverterEnd end = RunConverter(rules.converterPath, *chosen, converted, log, rules.stopRequested);
            for (std::size_t i = before; i < log.LineCount(); ++i) load.converterOutput.push_back(log.LineAt(i));
            if (end.kind == ConverterEnd::Kind::Stopped) {
                load.stopped = true;
                return load;
            }
            failure = FailureOf(end, rules.converterPath, rules.language);
        }
        if (failure) {
            // A file the converter wrote before it failed is never read.
            const auto said = std::find_if(load.converterOutput.begin(), load.converterOutput.end(),
                                           [](const std::string& line) { return !line.empty(); });
            if (said != load.converterOutput.end()) load.refusal = *said;
            refuse(*failure);
            refuse(NoFile);
            return load;
        }
        pathToRead = converted;
    }

    std::optional<ImageFile> file = ImageFile::OpenExisting(pathToRead);
    if (!file) {
        refuse(NoFile);
        return load;
    }
    if (file->Size() <= ShortestRefusedSize) {
        refuse(TooShort);
        file->Close();
        return load;
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(file->Size(), ImageCapacity));
    const std::size_t read = file->ReadFromStart(ImageBuffer, wanted);
    if (!convert && rules.format == ImageFormat::ByExtension) {
        if (const std::string* refusal = RawRefusalOf(ContentOf(ImageBuffer, read))) {
            std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0xFF});
            refuse(*refusal);
            file->Close();
            return load;
        }
    }
    log.AppendLine("Прочитано: " + std::to_string(read) + " байт");
    // What of the file the run will not send as it is, said before any port is touched.
    const auto warn = [&](const std::optional<std::string>& line) {
        if (!line) return;
        log.AppendLine(*line);
        load.warnings.push_back(*line);
    };
    warn(UnreadTailWarning(*file, rules.language));
    warn(BootloaderAreaWarning(rules.language));
    warn(ChecksumFieldWarning(rules.language));
    if (const std::optional<std::string> empty = EmptyApplicationRefusal(rules.language)) {
        std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0xFF});
        refuse(*empty);
        file->Close();
        return load;
    }
    load.file = std::move(file);
    return load;
}

void LoadAndProgram(const Station& station, ImageFileDialog& dialog) {
    ImageLoadRules rules;
    rules.converterPath = PathInFolder(StartDir, "hex2bin.exe");
    rules.language = Language::Russian;  // the window's lines, as all of its texts
    ImageLoad load = LoadImageFile(station.log, dialog, rules);
    if (!load.file) return;
    // The file stays open for the whole run; an error out of the run closes it on the way.
    ProgramDevice(station);
    load.file->Close();
}
