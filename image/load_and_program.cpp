#include "image/load_and_program.h"

#include <algorithm>
#include <optional>
#include <string>

#include "image/image_file.h"
#include "image/image_file_dialog.h"
#include "image/image_paths.h"
#include "image/run_converter.h"
#include "programming/image.h"
#include "programming/log.h"
#include "programming/program_device.h"
#include "programming/run_state.h"
#include "programming/station.h"

namespace {
// Anything this short cannot be a whole application image.
constexpr std::uint64_t ShortestRefusedSize = 100000;
}  // namespace

std::optional<ImageFile> LoadImageFile(Log& log, ImageFileDialog& dialog, const std::string& converterPath) {
    const std::optional<std::string> chosen = dialog.ChooseImageFile();
    if (!chosen) return std::nullopt;

    std::fill(std::begin(ImageBuffer), std::end(ImageBuffer), std::uint8_t{0xFF});
    log.AppendLine("Загружаю файл: " + FileNameOf(*chosen));

    std::string pathToRead = *chosen;
    if (IsHexImage(*chosen)) {
        const std::string converted = ConvertedPathOf(*chosen);
        // A binary left from an earlier conversion must not pass for this one's output.
        DeleteFileQuietly(converted);
        RunConverter(converterPath, *chosen, converted, log);
        pathToRead = converted;
    }

    std::optional<ImageFile> file = ImageFile::OpenExisting(pathToRead);
    if (!file) {
        log.AppendLine("Нет файла!");
        return std::nullopt;
    }
    if (file->Size() <= ShortestRefusedSize) {
        log.AppendLine("Слишком короткий файл!");
        file->Close();
        return std::nullopt;
    }
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(file->Size(), ImageCapacity));
    const std::size_t read = file->ReadFromStart(ImageBuffer, wanted);
    log.AppendLine("Прочитано: " + std::to_string(read) + " байт");
    return file;
}

void LoadAndProgram(const Station& station, ImageFileDialog& dialog) {
    std::optional<ImageFile> file = LoadImageFile(station.log, dialog, StartDir + "/hex2bin.exe");
    if (!file) return;
    // The file stays open for the whole run; an error out of the run closes it on the way.
    ProgramDevice(station);
    file->Close();
}
