// The module Rovex.dll: its four exports, the class factory of RovexTag and
// self-registration from its own resources.
#include "readerctl/win/Registrar.h"
#include "readerctl/win/RovexControl.h"

#include <new>
#include <olectl.h>
#include <string>

namespace gb::rovex {

namespace {

HINSTANCE module = nullptr;
LONG liveObjects = 0; // objects and factory locks

constexpr int kRegistryScript = 103;

// GetModuleFileNameW returns the full buffer length when it truncates, so the loop doubles the
// buffer from MAX_PATH until the result fits. A return of 0 means failure and gives an empty path.
std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            // Hosts may load the module by a long-path name; the registry
            // keeps the plain one.
            if (path.rfind(L"\\\\?\\", 0) == 0 && path.rfind(L"\\\\?\\UNC\\", 0) != 0)
                path.erase(0, 4);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// With REGKIND_NONE the library is loaded without being registered; registration happens only in
// DllRegisterServer through RegisterTypeLib.
HRESULT LoadModuleTypeLib(ITypeLib **lib, REGKIND kind)
{
    const std::wstring path = ModulePath();
    if (path.empty())
        return HRESULT_FROM_WIN32(GetLastError());
    return LoadTypeLibEx(path.c_str(), kind, lib);
}

// The registration script with %MODULE% replaced by the module's full path.
HRESULT RegistryScript(std::wstring *script)
{
    // The script resource is read as UTF-8 text, and a missing or unloadable resource gives
    // ERROR_RESOURCE_DATA_NOT_FOUND.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kRegistryScript), L"REGISTRY");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char *bytes = loaded ? static_cast<const char *>(LockResource(loaded)) : nullptr;
    if (!bytes)
        return HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND);
    const int size = static_cast<int>(SizeofResource(module, found));
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes, size, nullptr, 0);
    script->assign(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes, size, script->data(), n);
    const std::wstring token = L"%MODULE%", path = ModulePath();
    // The search resumes after the inserted path, so a path that itself contains %MODULE% is not
    // replaced again.
    for (size_t at = script->find(token); at != std::wstring::npos;
         at = script->find(token, at + path.size()))
        script->replace(at, token.size(), path);
    return S_OK;
}

// One static instance serves every DllGetClassObject call, and only LockServer affects whether the
// module can unload.
class ClassFactory final : public IClassFactory
{
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory *>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // One static factory: its references do not keep the module; locks do.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID riid, void **object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Using nothrow new turns allocation failure into E_OUTOFMEMORY instead of an exception
        // crossing the COM boundary.
        auto *control = new (std::nothrow) RovexControl;
        if (!control)
            return E_OUTOFMEMORY;
        HRESULT hr = control->QueryInterface(riid, object);
        control->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            ModuleAddRef();
        else
            ModuleRelease();
        return S_OK;
    }
};

ClassFactory factory;

} // namespace

// Both live objects and LockServer locks count here, and DllCanUnloadNow reports S_OK only at
// zero.
void ModuleAddRef()
{
    InterlockedIncrement(&liveObjects);
}

void ModuleRelease()
{
    InterlockedDecrement(&liveObjects);
}

HINSTANCE ModuleInstance()
{
    return module;
}

// Loads the type library from the module file on every call and releases it after taking the type
// info.
HRESULT ModuleTypeInfo(REFGUID guid, ITypeInfo **info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    ITypeLib *lib = nullptr;
    HRESULT hr = LoadModuleTypeLib(&lib, REGKIND_NONE);
    if (FAILED(hr))
        return hr;
    hr = lib->GetTypeInfoOfGuid(guid, info);
    lib->Release();
    return hr;
}

} // namespace gb::rovex

using namespace gb::rovex;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // The handle is kept for ModulePath, the resource lookup and ModuleInstance. Thread
        // notifications are turned off because DllMain handles only process attach and detach.
        module = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH) {
        // The control's window class is unregistered when the process unloads the module.
        UnregisterControlWindowClass();
    }
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    return liveObjects == 0 ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID *object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Only CLSID_RovexTag is served, and the factory's QueryInterface accepts only IUnknown and
    // IClassFactory.
    if (clsid != CLSID_RovexTag)
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, object);
}

// Registers the type library first and returns SELFREG_E_TYPELIB if that fails, so the class keys
// are not written without it.
STDAPI DllRegisterServer()
{
    ITypeLib *lib = nullptr;
    HRESULT hr = LoadModuleTypeLib(&lib, REGKIND_NONE);
    if (SUCCEEDED(hr)) {
        std::wstring path = ModulePath();
        hr = RegisterTypeLib(lib, path.data(), nullptr);
        lib->Release();
    }
    if (FAILED(hr))
        return SELFREG_E_TYPELIB;
    std::wstring script;
    hr = RegistryScript(&script);
    if (SUCCEEDED(hr))
        hr = RunRegistryScript(script, true);
    return FAILED(hr) ? SELFREG_E_CLASS : S_OK;
}

// Removes the class keys first, then the type library if it loads; only the script's result
// decides the return value.
STDAPI DllUnregisterServer()
{
    std::wstring script;
    HRESULT hr = RegistryScript(&script);
    if (SUCCEEDED(hr))
        hr = RunRegistryScript(script, false);
    ITypeLib *lib = nullptr;
    TLIBATTR *attr = nullptr;
    if (SUCCEEDED(LoadModuleTypeLib(&lib, REGKIND_NONE))) {
        if (SUCCEEDED(lib->GetLibAttr(&attr))) {
            UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                              attr->syskind);
            lib->ReleaseTLibAttr(attr);
        }
        lib->Release();
    }
    return FAILED(hr) ? SELFREG_E_CLASS : S_OK;
}
