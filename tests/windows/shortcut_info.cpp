// Reads a shell link (.lnk) the way the Start menu does and prints what it starts, as UTF-8:
//   shortcut_info LINK
//       target=C:\Program Files\m256prog\m256prog.exe
//       arguments=--from-menu
//       folder=C:\Program Files\m256prog
// Exit status 0, 1 when the link cannot be read (the failing call on standard output), 2 on
// wrong use. tests/windows/installer.sh checks the installer's menu entry with it.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include "system/wide_text.h"

namespace {

// COM for this thread for the program's lifetime.
class ComApartment {
public:
    ComApartment() : ok_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComApartment() {
        if (ok_) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// One interface pointer, released when it goes.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (p_ != nullptr) p_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* get() const { return p_; }
    T** out() { return &p_; }

private:
    T* p_ = nullptr;
};

int Fail(const char* call, HRESULT hr) {
    std::printf("%s failed: 0x%08lx\n", call, static_cast<unsigned long>(hr));
    return 1;
}

void Print(const char* name, const wchar_t* value) {
    const std::string text = Narrow(value);
    std::printf("%s=%s\n", name, text.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::printf("usage: shortcut_info LINK\n");
        return 2;
    }
    const ComApartment com;
    if (!com.ok()) return Fail("CoInitializeEx", E_FAIL);
    ComRef<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.out()));
    if (FAILED(hr)) return Fail("CoCreateInstance", hr);
    ComRef<IPersistFile> file;
    hr = link.get()->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.out()));
    if (FAILED(hr)) return Fail("QueryInterface", hr);
    hr = file.get()->Load(argv[1], STGM_READ);
    if (FAILED(hr)) return Fail("Load", hr);

    wchar_t text[INFOTIPSIZE];
    // SLGP_RAWPATH: the path as stored, not one Wine rewrites to its own idea of the file.
    hr = link.get()->GetPath(text, INFOTIPSIZE, nullptr, SLGP_RAWPATH);
    if (FAILED(hr)) return Fail("GetPath", hr);
    Print("target", text);
    hr = link.get()->GetArguments(text, INFOTIPSIZE);
    if (FAILED(hr)) return Fail("GetArguments", hr);
    Print("arguments", text);
    hr = link.get()->GetWorkingDirectory(text, INFOTIPSIZE);
    if (FAILED(hr)) return Fail("GetWorkingDirectory", hr);
    Print("folder", text);
    return 0;
}
