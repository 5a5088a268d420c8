#include "system/in_out_error.h"

#include <cerrno>

std::string InOutErrorText(int code) {
    switch (code) {
        case 2: return "File not found";
        case 3: return "Invalid filename";
        case 4: return "Too many open files";
        case 5: return "File access denied";
        case 100: return "Read beyond end of file";
        case 101: return "Disk full";
        case 106: return "Invalid numeric input";
        default: return "I/O error " + std::to_string(code);
    }
}

namespace {

// 0 when errno has no code of its own among the operator's codes.
int KnownCodeOf(int error) {
    switch (error) {
        case ENOENT: return 2;
        case ENAMETOOLONG:
        case ENOTDIR:
        case ELOOP: return 3;  // the name itself cannot lead to a file
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS: return 5;
#ifdef EDQUOT  // a quota is POSIX's alone; Windows' C runtime has no such errno
        case EDQUOT:
#endif
        case ENOSPC: return 101;
        default: return 0;
    }
}

}  // namespace

EInOutError InOutErrorFromErrno(int error) {
    const int code = KnownCodeOf(error);
    // An unknown errno is shown by its own number: looking it up in the table would turn
    // EIO (5) into "File access denied".
    if (code == 0) return EInOutError(error, "I/O error " + std::to_string(error));
    return EInOutError(code, InOutErrorText(code));
}
