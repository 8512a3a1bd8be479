// Test client of Rovex.dll, run under Wine by run-wine-tests.sh:
//   RovexClient registered DLLPATH   the registry keys of registration
//   RovexClient unregistered         the keys are gone again
//   RovexClient com PORT DLL [BMP]   the control through COM, against the
//                                    reader simulator on COMport; BMP
//                                    receives the control's drawing
// Prints one line per check ("ok ..." or "FAIL ..."), then "finished", and
// exits with the number of failed checks.
#include "RovexLib.h"

#include <algorithm>
#include <cstdio>
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// Count of failed checks for the whole run; each mode hands it back to wmain, so the process exit
// code is the number of failures.
int failures = 0;

// Prints one "ok" or "FAIL" line per check, adding the detail text only on failure. It flushes
// after every line, so the output up to the last check is on the stream even if the process ends
// abruptly afterwards.
void Check(bool ok, const char *what, const std::wstring &detail = L"")
{
    if (ok)
        std::printf("ok   %s\n", what);
    else
        std::printf("FAIL %s %ls\n", what, detail.c_str());
    if (!ok)
        ++failures;
    std::fflush(stdout);
}

// The class and type library ids in the text form the registry stores, braces included, so they
// can be compared directly with the values read back.
const wchar_t kClsid[] = L"{6C1F0A52-9B3E-4D27-8E61-2F4B7A90C3D8}";
const wchar_t kLibid[] = L"{A93C5E70-4D18-4B6F-9E2A-1C7D60B58F13}";

// The default (name empty) or named text value of HKCR\key; nullptr-like
// "<missing>" when the key or value is absent.
std::wstring RegText(const std::wstring &key, const wchar_t *name = nullptr)
{
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    // The size is given in bytes (2048 here), as RegGetValueW expects. RRF_RT_REG_SZ limits the
    // read to string values, so a missing key, a value of another type or a value longer than the
    // buffer all come back as "<missing>".
    LONG rc = RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer,
                           &size);
    return rc == ERROR_SUCCESS ? std::wstring(buffer) : L"<missing>";
}

bool KeyExists(const std::wstring &key)
{
    HKEY h = nullptr;
    // Opens for reading only to test existence; the handle is closed at once, so a true result
    // leaves nothing open.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

void ExpectText(const std::wstring &key, const wchar_t *name, const std::wstring &want)
{
    std::wstring got = RegText(key, name);
    // The wide key is narrowed one character at a time for the printed label, which keeps ASCII
    // registry paths readable.
    std::string what = "registry " + std::string(key.begin(), key.end());
    if (name)
        what += " [" + std::string(name, name + wcslen(name)) + "]";
    // The detail shows both strings in quotes, so an empty or padded value is visible in the FAIL
    // line.
    Check(got == want, what.c_str(), L"got '" + got + L"' want '" + want + L"'");
}

// Checks the keys and values registration writes for both ProgIDs, the class id, the type library
// and the interface. module is the DLL path as given on the command line, and the InprocServer32
// and ToolboxBitmap32 values must match it character for character.
int Registered(const std::wstring &module)
{
    const std::wstring clsid = std::wstring(L"CLSID\\") + kClsid;
    ExpectText(L"Rovex.RovexTag.1", nullptr, L"RovexTag Class");
    ExpectText(L"Rovex.RovexTag.1\\CLSID", nullptr, kClsid);
    ExpectText(L"Rovex.RovexTag", nullptr, L"RovexTag Class");
    ExpectText(L"Rovex.RovexTag\\CLSID", nullptr, kClsid);
    ExpectText(L"Rovex.RovexTag\\CurVer", nullptr, L"Rovex.RovexTag.1");
    ExpectText(clsid, nullptr, L"RovexTag Class");
    ExpectText(clsid + L"\\ProgID", nullptr, L"Rovex.RovexTag.1");
    ExpectText(clsid + L"\\VersionIndependentProgID", nullptr, L"Rovex.RovexTag");
    // These three keys must exist and have no default value. RegText reports "<missing>" for an
    // absent default, so an existing key holding any text fails.
    for (const wchar_t *empty : {L"\\Programmable", L"\\Control", L"\\Insertable"}) {
        std::wstring key = clsid + empty;
        std::string what = "registry empty key " + std::string(key.begin(), key.end());
        Check(KeyExists(key) && RegText(key) == L"<missing>", what.c_str());
    }
    ExpectText(clsid + L"\\InprocServer32", nullptr, module);
    ExpectText(clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    // The toolbox bitmap value is the module path followed by resource id 102, the same id
    // ResourceChecks loads and expects to be 16x16.
    ExpectText(clsid + L"\\ToolboxBitmap32", nullptr, module + L", 102");
    ExpectText(clsid + L"\\MiscStatus", nullptr, L"0");
    // 131473 is the decimal form of 0x20191, the value ControlChecks expects GetMiscStatus to
    // return for DVASPECT_CONTENT.
    ExpectText(clsid + L"\\MiscStatus\\1", nullptr, L"131473");
    ExpectText(clsid + L"\\TypeLib", nullptr, kLibid);
    ExpectText(clsid + L"\\Version", nullptr, L"1.0");
    ExpectText(std::wstring(L"TypeLib\\") + kLibid + L"\\1.0", nullptr, L"Rovex 1.0 Type Library");
    ExpectText(std::wstring(L"Interface\\{D47B3E19-0C62-4F8A-A5D1-83E6B2C0F947}"), nullptr,
               L"IRovexTag");
    // Returns the global count; COM is never initialised in this mode, so the exit code covers
    // only these registry checks.
    return failures;
}

// Runs after unregistration. The control's keys and its type library must be gone while the shared
// CLSID root stays, and creating the class must fail with exactly REGDB_E_CLASSNOTREG.
int Unregistered()
{
    const std::wstring clsid = std::wstring(L"CLSID\\") + kClsid;
    Check(!KeyExists(L"Rovex.RovexTag.1"), "unregistered: Rovex.RovexTag.1 gone");
    Check(!KeyExists(L"Rovex.RovexTag"), "unregistered: Rovex.RovexTag gone");
    Check(!KeyExists(clsid), "unregistered: CLSID of RovexTag gone");
    Check(KeyExists(L"CLSID"), "unregistered: the CLSID root stays");
    Check(!KeyExists(std::wstring(L"TypeLib\\") + kLibid), "unregistered: type library gone");
    IUnknown *unknown = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_RovexTag, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void **>(&unknown));
    Check(hr == REGDB_E_CLASSNOTREG, "unregistered: creation fails with class not registered");
    // A creation that unexpectedly succeeds still releases its object, so the failing check leaves
    // no live instance behind.
    if (unknown)
        unknown->Release();
    return failures;
}

std::wstring Text(BSTR b)
{
    // Uses the BSTR's stored length rather than a terminator, so embedded zero characters stay in
    // the result; a null BSTR reads as "<null>", distinct from an empty one.
    return b ? std::wstring(b, SysStringLen(b)) : L"<null>";
}

// Formats the value in decimal with "%ld", for the detail text of FAIL lines.
std::wstring Hex(long v)
{
    wchar_t buffer[32];
    swprintf(buffer, 32, L"%ld", v);
    return buffer;
}

// A minimal container: one top-level window and the in-place site of the
// control placed in it.
class Site final : public IOleClientSite, public IOleInPlaceSite
{
public:
    // Host window the site reports through GetWindow; InPlaceChecks expects the control's in-place
    // window to be created as its child.
    HWND parent = nullptr;
    // Position rectangle given to the control through DoVerb and GetWindowContext: left 10, top
    // 20, right 170, bottom 100. The child's client area should therefore be 160 by 80.
    RECT pos{10, 20, 170, 100};
    // Bumped by OnInPlaceActivate and OnInPlaceDeactivate; InPlaceChecks expects each to reach
    // exactly 1.
    int activated = 0, deactivated = 0;

    // IUnknown is answered with the IOleClientSite pointer, so every identity query returns the
    // same address. IOleWindow maps to IOleInPlaceSite, which derives from it.
    STDMETHODIMP QueryInterface(REFIID riid, void **object) override
    {
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_IOleClientSite)
            *object = static_cast<IOleClientSite *>(this);
        else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceSite)
            *object = static_cast<IOleInPlaceSite *>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // Lives on the stack for the whole test.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker **) override { return E_NOTIMPL; }
    // Reports no container, so the control runs with a site that offers only itself.
    STDMETHODIMP GetContainer(IOleContainer **container) override
    {
        *container = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    STDMETHODIMP GetWindow(HWND *window) override
    {
        *window = parent;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override
    {
        ++activated;
        return S_OK;
    }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    // No frame or document window is offered, only rectangles; both the position and the clip
    // rectangle are the site's pos.
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **doc,
                                  LPRECT posRect, LPRECT clipRect, LPOLEINPLACEFRAMEINFO) override
    {
        *frame = nullptr;
        *doc = nullptr;
        *posRect = pos;
        *clipRect = pos;
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override
    {
        ++deactivated;
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
};

// Placed in a window as a form designer does: in-place activation creates a
// child window that paints the drawing, follows the site's rectangles and
// goes away on deactivation.
void InPlaceChecks(IUnknown *unknown)
{
    IOleObject *ole = nullptr;
    IOleInPlaceObject *inPlace = nullptr;
    unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void **>(&ole));
    unknown->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&inPlace));
    // Without either interface the in-place checks are skipped without a FAIL line; ControlChecks
    // reports a missing IOleObject or IOleInPlaceObject separately.
    if (!ole || !inPlace)
        return;
    Site site;
    // A visible top-level STATIC window serves as the host. Creating it needs a display, which the
    // first check's label names.
    site.parent = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  320, 200, nullptr, nullptr, nullptr, nullptr);
    Check(site.parent != nullptr, "a host window (needs a display)");
    if (!site.parent) {
        inPlace->Release();
        ole->Release();
        return;
    }
    // The client site is set before DoVerb; the activation check needs OnInPlaceActivate to have
    // been called on this very site.
    ole->SetClientSite(&site);
    HRESULT hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, site.parent, &site.pos);
    HWND child = nullptr;
    inPlace->GetWindow(&child);
    // Passes only if DoVerb returned S_OK, the site saw exactly one activation, and GetWindow
    // returned a visible window whose parent is the host.
    Check(hr == S_OK && site.activated == 1 && child && GetParent(child) == site.parent &&
                  IsWindowVisible(child),
          "DoVerb activates in place: a visible child of the host window");
    RECT client{};
    if (child)
        GetClientRect(child, &client);
    Check(client.right == 160 && client.bottom == 80, "the child window has the site's size",
          Hex(client.right) + L"x" + Hex(client.bottom));
    // Moving to left 5, top 5, right 205, bottom 105 should give a 200 by 100 client area.
    RECT moved{5, 5, 205, 105};
    inPlace->SetObjectRects(&moved, &moved);
    if (child)
        GetClientRect(child, &client);
    Check(client.right == 200 && client.bottom == 100, "SetObjectRects resizes it");

    // What the window paints, through WM_PRINTCLIENT into a white bitmap.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made compatible with the screen DC, not with the fresh memory DC, so it gets
    // the screen's colour format instead of a monochrome one.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 100);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Starts all white, so any pixel the window does not paint stays 0xFFFFFF.
    PatBlt(dc, 0, 0, 200, 100, WHITENESS);
    // WM_PRINTCLIENT with PRF_CLIENT asks the window to paint its client area into the given DC.
    // It is sent only when a child window exists, so a missing child leaves the bitmap white and
    // fails below.
    if (child)
        SendMessageW(child, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    int inked = 0;
    // Counts non-white pixels in the interior, x 20 to 179 and y 20 to 79, clear of the frame on
    // the 200 by 100 area. More than 20 such pixels are taken as caption ink.
    for (int x = 20; x < 180; ++x)
        for (int y = 20; y < 80; ++y)
            inked += (GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
    // GetPixel returns 0 only for black, so both corners, (0,0) and (199,99), must lie on the
    // frame.
    Check(GetPixel(dc, 0, 0) == 0 && GetPixel(dc, 199, 99) == 0 && inked > 20,
          "the child window paints the frame and the caption", Hex(inked));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    // Deactivation must both destroy the child window and call OnInPlaceDeactivate exactly once on
    // the site.
    inPlace->InPlaceDeactivate();
    Check(site.deactivated == 1 && child && !IsWindow(child),
          "InPlaceDeactivate removes the window and tells the site");
    // Close and clearing the client site come before the host window is destroyed and the
    // interfaces released.
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
    DestroyWindow(site.parent);
    inPlace->Release();
    ole->Release();
}

// The key message box: found while it shows, its text read, then closed.
struct MessageBoxWatch
{
    // Captions of the box's child windows, concatenated in enumeration order; children with empty
    // text add nothing.
    std::wstring text;
    // Set by the watcher once it has closed the box, and by the main thread after the call
    // returns; either one ends the watcher's loop.
    bool closed = false;

    // EnumChildWindows callback; self is the MessageBoxWatch, and returning TRUE keeps the
    // enumeration going over all children.
    static BOOL CALLBACK CollectText(HWND child, LPARAM self)
    {
        wchar_t buffer[256];
        if (GetWindowTextW(child, buffer, 256) > 0)
            reinterpret_cast<MessageBoxWatch *>(self)->text += buffer;
        return TRUE;
    }
    static DWORD WINAPI Run(LPVOID self)
    {
        auto *watch = static_cast<MessageBoxWatch *>(self);
        // Polls every 50 ms for at most 200 rounds, about ten seconds, then gives up.
        for (int i = 0; i < 200 && !watch->closed; ++i) {
            DWORD pid = 0;
            // "#32770" is the system dialog class that message boxes use. The box also has to
            // belong to this process, so other dialogs on the display are ignored.
            HWND box = FindWindowW(L"#32770", nullptr);
            // Read it once it shows, with its controls made.
            if (box && IsWindowVisible(box) && GetWindowThreadProcessId(box, &pid) &&
                pid == GetCurrentProcessId()) {
                EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(watch));
                // Posting IDOK dismisses the box, which lets the call that raised it return on the
                // main thread.
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                watch->closed = true;
            }
            Sleep(50);
        }
        return 0;
    }
};

// Reads the current card with ReadDefault through the vtable.
std::wstring ReadBlock(IRovexTag *tag, BSTR *hex = nullptr, BSTR *dec = nullptr)
{
    BSTR data = nullptr, h = nullptr, d = nullptr;
    // Starts at -1, so a call that leaves pVal untouched counts as a failure just like an explicit
    // 0.
    LONG pVal = -1;
    tag->get_ReadDefault(1, 0, &data, &h, &d, &pVal);
    // Only a pVal of exactly 1 counts as success; anything else yields "<failed>" instead of the
    // data text.
    std::wstring result = pVal == 1 ? Text(data) : L"<failed>";
    SysFreeString(data);
    // When pointers are given, the hex and decimal strings pass to the caller, who must free them;
    // otherwise they are freed here.
    if (hex)
        *hex = h;
    else
        SysFreeString(h);
    if (dec)
        *dec = d;
    else
        SysFreeString(d);
    return result;
}

void VtableChecks(IRovexTag *tag, long port)
{
    // The -7 values mark mode and block as untouched, so the check can prove that a failing
    // TestCom writes nothing through its references.
    LONG pVal = -1, mode = -7, block = -7;
    // Before SetCom: CloseCom does nothing, members fail without a COM error.
    Check(tag->CloseCom() == S_OK, "CloseCom without SetCom returns S_OK");
    HRESULT hr = tag->get_TestCom(1, &mode, &block, &pVal);
    Check(hr == S_OK && pVal == 0 && mode == -7 && block == -7,
          "TestCom before SetCom: pVal 0, references untouched");
    // Port 99 is expected not to exist: SetCom reports the failure in pVal while the call itself
    // still returns S_OK.
    hr = tag->get_SetCom(99, &pVal);
    Check(hr == S_OK && pVal == 0, "SetCom on a missing port: pVal 0, S_OK");

    hr = tag->get_SetCom(port, &pVal);
    Check(hr == S_OK && pVal == 1, "SetCom on the simulator's port", L"pVal " + Hex(pVal));
    hr = tag->get_TestCom(1, &mode, &block, &pVal);
    Check(hr == S_OK && pVal == 1 && mode == 0 && block == 1, "TestCom fills mode and block",
          L"pVal " + Hex(pVal) + L" mode " + Hex(mode) + L" block " + Hex(block));
    Check(tag->get_ClearReader(1, &pVal) == S_OK && pVal == 1, "ClearReader");

    BSTR hex = nullptr, dec = nullptr;
    std::wstring data = ReadBlock(tag, &hex, &dec);
    // A 16-byte block reads back as 32 hex digits.
    Check(data.size() == 32, "ReadDefault returns 32 hex digits", data);
    // The decimal text takes the serial's four bytes in the reverse order: hex 01020304 gives
    // 0x04030201, which is 67305985.
    Check(Text(hex) == L"01020304" && Text(dec) == L"67305985",
          "ReadDefault returns the serial as hex and \"%u\"", Text(hex) + L" " + Text(dec));
    SysFreeString(hex);
    SysFreeString(dec);

    // WriteDefault takes the serial as a double: the same 67305985 read above.
    const double serial = 67305985.0;
    BSTR text = SysAllocString(L"0102");
    // The text goes in by reference; the next check requires the string behind it to be unchanged
    // after the write.
    hr = tag->get_WriteDefault(1, serial, &text, 0, &pVal);
    Check(hr == S_OK && pVal == 1, "WriteDefault \"0102\"");
    Check(Text(text) == L"0102", "WriteDefault leaves the caller's text alone");
    SysFreeString(text);
    // "0102" becomes the two bytes 01 and 02, and the rest of the 16-byte block is zero-filled, as
    // read back through ReadBlock.
    Check(ReadBlock(tag) == L"01020000000000000000000000000000",
          "\"0102\" is written as 01 02 and fourteen zero bytes", ReadBlock(tag));

    // Ten Han characters: the first eight (16 GBK bytes) are written.
    text = SysAllocString(L"\u5B66\u751F\u5F20\u4E09\u674E\u56DB\u738B\u4E94\u8D75\u516D");
    hr = tag->get_WriteDefaultHan(1, serial, &text, 0, &pVal);
    SysFreeString(text);
    Check(hr == S_OK && pVal == 1, "WriteDefaultHan with ten characters");
    BSTR han = nullptr, h = nullptr, d = nullptr;
    hr = tag->get_ReadDefaultHan(1, 0, &han, &h, &d, &pVal);
    Check(pVal == 1 && Text(han) == L"\u5B66\u751F\u5F20\u4E09\u674E\u56DB\u738B\u4E94",
          "ReadDefaultHan returns the first eight characters", Text(han));
    SysFreeString(han);
    han = nullptr;
    Check(ReadBlock(tag) == L"D1A7C9FAD5C5C8FDC0EECBC4CDF5CEE5", "the block holds their GBK codes",
          ReadBlock(tag));

    // Two characters and zero bytes read back as exactly those two.
    text = SysAllocString(L"\u8BFB\u5361");
    tag->get_WriteDefaultHan(1, serial, &text, 0, &pVal);
    SysFreeString(text);
    tag->get_ReadDefaultHan(1, 0, &han, &h, &d, &pVal);
    Check(pVal == 1 && Text(han) == L"\u8BFB\u5361", "ReadDefaultHan of two characters", Text(han));
    SysFreeString(han);
    SysFreeString(h);
    SysFreeString(d);

    // Empty key: the key of six 0xFF bytes (the card's factory key).
    BSTR pass = SysAllocString(L"");
    BSTR kdata = nullptr, khex = nullptr, kdec = nullptr;
    hr = tag->get_ReadSpecifyWithPass(1, 4, &pass, 0, 0, &kdata, &khex, &kdec, &pVal);
    // "%10u" right-aligns the eight-digit serial 67305985 in ten columns, hence the two leading
    // spaces.
    Check(hr == S_OK && pVal == 1 && Text(kdec) == L"  67305985",
          "ReadSpecifyWithPass with an empty key, serial as \"%10u\"", Text(kdec));
    SysFreeString(pass);
    SysFreeString(kdata);
    SysFreeString(khex);
    SysFreeString(kdec);

    // One ASCII letter followed by one double-byte character, so Show is given mixed single- and
    // double-byte text.
    BSTR show = SysAllocString(L"A\u8BFB");
    hr = tag->get_Show(1, 0, &show, &pVal);
    SysFreeString(show);
    Check(hr == S_OK && pVal == 1, "Show \"A\" and one double-byte character");

    // A key with a character that is no hex digit: the message box, pVal 0
    // and nothing on the wire.
    MessageBoxWatch watch;
    // The watcher thread starts before DownPass because the box shows inside that call and has to
    // be closed from another thread before the call can return.
    HANDLE watcher = CreateThread(nullptr, 0, MessageBoxWatch::Run, &watch, 0, nullptr);
    BSTR badKey = SysAllocString(L"GGGGGGGGGGGG");
    hr = tag->get_DownPass(1, 0, 1, &badKey, &pVal);
    SysFreeString(badKey);
    // Set after the call returns, so a watcher that never found a box stops polling; the wait
    // below joins it before watch.text is read.
    watch.closed = true;
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    Check(hr == S_OK && pVal == 0, "DownPass with a key of G characters fails");
    // The expected text is searched for, not compared whole, because the collected text holds
    // every child's caption, the button's included.
    Check(watch.text.find(L"\u8BF7\u786E\u4FDD\u5BC6\u7801\u4E3A0--9\u6216A--"
                          L"F\u4E4B\u95F4\u7684\u5B57\u7B26") != std::wstring::npos,
          "the key message box says so", watch.text);

    // The -1 presets again reveal untouched references; only block is checked for a value, 1.
    LONG downorno = -1, qblock = -1, qmode = -1;
    hr = tag->get_QueryMachineState(1, &downorno, &qblock, &qmode, &pVal);
    Check(hr == S_OK && pVal == 1 && qblock == 1, "QueryMachineState fills its references",
          Hex(downorno) + L" " + Hex(qblock) + L" " + Hex(qmode));
    Check(tag->Beep(1, 1, 1, 1) == S_OK, "Beep");
}

// IDispatch as a script or a late-binding host calls it.
void DispatchChecks(IDispatch *disp)
{
    // Names come in mixed case, and id 13 appears under two spellings, so the lookup has to ignore
    // case and map both to the same id.
    struct Name
    {
        const wchar_t *name;
        DISPID id;
    } names[] = {{L"setcom", 1},     {L"CLOSECOM", 2},       {L"TestCom", 3},
                 {L"show", 6},       {L"readdefault", 9},    {L"CloseCard", 13},
                 {L"closecard", 13}, {L"ReadDefaultHan", 26}};
    for (const auto &n : names) {
        DISPID id = -1;
        LPOLESTR name = const_cast<LPOLESTR>(n.name);
        HRESULT hr = disp->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
        std::string what = "GetIDsOfNames " + std::string(n.name, n.name + wcslen(n.name));
        Check(hr == S_OK && id == n.id, what.c_str(), Hex(id));
    }
    DISPID unknown = 0;
    LPOLESTR missing = const_cast<LPOLESTR>(L"NoSuchMember");
    // An unknown name must fail with DISP_E_UNKNOWNNAME, here with locale 0 instead of the user
    // default.
    Check(disp->GetIDsOfNames(IID_NULL, &missing, 1, 0, &unknown) == DISP_E_UNKNOWNNAME,
          "GetIDsOfNames of an unknown name fails");

    // TestCom(1, mode, block) with typed references (arguments in reverse order).
    LONG mode = -1, block = -1;
    // args[2] carries the first argument, port 1; args[1] is the mode reference and args[0] the
    // block reference.
    VARIANT args[3];
    args[2].vt = VT_I4;
    args[2].lVal = 1;
    args[1].vt = VT_BYREF | VT_I4;
    args[1].plVal = &mode;
    args[0].vt = VT_BYREF | VT_I4;
    args[0].plVal = &block;
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    // The member is invoked with both the method and property-get flags set, and the result must
    // come back as a VT_I4 holding 1.
    HRESULT hr = disp->Invoke(3, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                              &result, nullptr, nullptr);
    Check(hr == S_OK && result.vt == VT_I4 && result.lVal == 1 && mode == 0 && block == 1,
          "Invoke TestCom with long references", Hex(mode) + L" " + Hex(block));

    // ReadDefault(1, 0, data, hex, dec): a script's variables (references to
    // empty VARIANTs) and a typed BSTR reference.
    VARIANT data, hex;
    VariantInit(&data);
    VariantInit(&hex);
    BSTR dec = nullptr;
    // rargs[4] is the port as VT_I4, and rargs[3] the second argument as VT_I2 rather than VT_I4,
    // so the dispatch has to accept a narrower integer. The other three are output references.
    VARIANT rargs[5];
    rargs[4].vt = VT_I4;
    rargs[4].lVal = 1;
    rargs[3].vt = VT_I2;
    rargs[3].iVal = 0;
    rargs[2].vt = VT_BYREF | VT_VARIANT;
    rargs[2].pvarVal = &data;
    rargs[1].vt = VT_BYREF | VT_VARIANT;
    rargs[1].pvarVal = &hex;
    rargs[0].vt = VT_BYREF | VT_BSTR;
    rargs[0].pbstrVal = &dec;
    DISPPARAMS rparams{rargs, nullptr, 5, 0};
    VariantInit(&result);
    hr = disp->Invoke(9, IID_NULL, 0, DISPATCH_PROPERTYGET, &rparams, &result, nullptr, nullptr);
    // Both VARIANT references must come back holding BSTRs, and the typed BSTR reference must hold
    // the decimal serial.
    Check(hr == S_OK && result.lVal == 1 && data.vt == VT_BSTR && hex.vt == VT_BSTR &&
                  Text(hex.bstrVal) == L"01020304" && Text(dec) == L"67305985",
          "Invoke ReadDefault fills VARIANT and BSTR references",
          hex.vt == VT_BSTR ? Text(hex.bstrVal) : L"vt " + Hex(hex.vt));
    // VariantClear frees the BSTRs the control placed in data and hex.
    VariantClear(&data);
    VariantClear(&hex);
    SysFreeString(dec);

    // A wrong argument count or type is a dispatch error, not a reader call.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Member 3 with no arguments at all must be rejected on the count.
    hr = disp->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    Check(hr == DISP_E_BADPARAMCOUNT, "Invoke with too few arguments: DISP_E_BADPARAMCOUNT");
    VARIANT bad;
    bad.vt = VT_BSTR;
    bad.bstrVal = SysAllocString(L"not a number");
    DISPPARAMS badParams{&bad, nullptr, 1, 0};
    UINT argErr = 99;
    // Member 4 gets a single BSTR that is no number; argErr must then point at index 0, the only
    // argument.
    hr = disp->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &badParams, &result, nullptr, &argErr);
    Check(hr == DISP_E_TYPEMISMATCH && argErr == 0, "Invoke with a text for a number: mismatch");
    VariantClear(&bad);
}

// The dispatch takes each member's argument count from its declaration:
// every member the type library lists refuses one argument more and one
// fewer (nothing reaches the reader), and the unused ids name no member.
void ArgumentCountChecks(IDispatch *disp, ITypeInfo *info)
{
    TYPEATTR *attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) {
        Check(false, "GetTypeAttr");
        return;
    }
    int members = 0, refused = 0;
    std::wstring wrong;
    // Walks every function the type info describes, but tests only member ids 1 to 26.
    for (UINT f = 0; f < attr->cFuncs; ++f) {
        FUNCDESC *fd = nullptr;
        if (FAILED(info->GetFuncDesc(f, &fd)))
            continue;
        if (fd->memid >= 1 && fd->memid <= 26) {
            // The count leaves out a [retval] parameter, which a dispatch caller receives as the
            // result instead of passing it.
            UINT params = 0;
            for (SHORT p = 0; p < fd->cParams; ++p)
                if (!(fd->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL))
                    ++params;
            bool ok = true;
            // Tries one more and one fewer than declared. A member declared with three, such as
            // TestCom above, is tried with 4 and then 2. For a member with none, one fewer is
            // impossible, so two more is tried instead.
            for (UINT n : {params + 1, params > 0 ? params - 1 : params + 2}) {
                std::vector<VARIANT> args(n);
                for (VARIANT &arg : args)
                    VariantInit(&arg);
                // With zero arguments rgvarg is null, as DISPPARAMS allows.
                DISPPARAMS dp{n > 0 ? args.data() : nullptr, nullptr, n, 0};
                VARIANT result;
                VariantInit(&result);
                // Once a count is accepted, ok stays false, and the short-circuit skips the
                // remaining Invoke.
                ok = ok &&
                        disp->Invoke(fd->memid, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                     &dp, &result, nullptr, nullptr) == DISP_E_BADPARAMCOUNT;
            }
            ++members;
            if (ok)
                ++refused;
            else
                wrong += L" " + Hex(fd->memid);
        }
        // ReleaseFuncDesc runs for every description obtained, also those outside ids 1 to 26.
        info->ReleaseFuncDesc(fd);
    }
    info->ReleaseTypeAttr(attr);
    // 24 members means ids 1 to 26 without the unused 5 and 11. The detail lists the ids that
    // accepted a wrong count.
    Check(members == 24 && refused == members, "every member refuses a wrong argument count",
          Hex(members) + L" members; wrong:" + wrong);
    bool unused = true;
    // 27 lies just past the tested range; all three ids must give DISP_E_MEMBERNOTFOUND.
    for (DISPID id : {5, 11, 27}) {
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        unused = unused &&
                disp->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr) ==
                        DISP_E_MEMBERNOTFOUND;
    }
    Check(unused, "ids 5, 11 and 27 name no member");
}

void TypeLibChecks(IDispatch *disp)
{
    ITypeInfo *info = nullptr;
    // Type info 0 of the dispatch object, for locale 0.
    HRESULT hr = disp->GetTypeInfo(0, 0, &info);
    Check(hr == S_OK && info, "GetTypeInfo");
    if (!info)
        return;
    BSTR name = nullptr, doc = nullptr;
    UINT count = 0;
    // Asks for one name, the member's own. The stored spelling must be all lower case, although
    // GetIDsOfNames accepted "CloseCard" as well.
    info->GetNames(13, &name, 1, &count);
    Check(Text(name) == L"closecard", "the name table holds member 13 as closecard", Text(name));
    SysFreeString(name);
    info->GetDocumentation(9, &name, &doc, nullptr, nullptr);
    Check(Text(doc) == L"property ReadDefault", "help string of ReadDefault", Text(doc));
    SysFreeString(name);
    SysFreeString(doc);
    info->GetDocumentation(7, &name, &doc, nullptr, nullptr);
    Check(Text(doc) == L"method Beep", "help string of Beep", Text(doc));
    SysFreeString(name);
    SysFreeString(doc);
    ArgumentCountChecks(disp, info);
    info->Release();

    ITypeLib *lib = nullptr;
    // Loads the library by its id and version 1.0 through the registry, so this also exercises the
    // TypeLib keys registration wrote.
    hr = LoadRegTypeLib(LIBID_RovexLib, 1, 0, 0, &lib);
    Check(hr == S_OK, "the registered type library loads");
    if (lib) {
        // Index -1 asks for the library's own name and description.
        lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr);
        Check(Text(name) == L"RovexLib" && Text(doc) == L"Rovex 1.0 Type Library",
              "type library name and description", Text(name) + L" / " + Text(doc));
        SysFreeString(name);
        SysFreeString(doc);
        lib->Release();
    }
}

// Writes the 32-bit top-down pixels as a BMP file, for a person to look at.
void SaveBitmap(const std::wstring &path, const DWORD *pixels, int w, int h)
{
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    // A negative height makes the rows top-down, in the order DrawChecks stores the pixels.
    info.biHeight = -h;
    info.biPlanes = 1;
    info.biBitCount = 32;
    // For 200 by 100 pixels at four bytes each, this is 80000 bytes.
    const DWORD bytes = static_cast<DWORD>(w * h * 4);
    BITMAPFILEHEADER file{};
    // 0x4D42 is the "BM" signature, stored little-endian.
    file.bfType = 0x4D42;
    // Pixel data follows the two headers directly, with no colour table for 32-bit pixels.
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + bytes;
    // CREATE_ALWAYS replaces an existing file; if the file cannot be opened, the drawing is not
    // saved and nothing is reported.
    HANDLE h2 = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h2 == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(h2, &file, sizeof file, &written, nullptr);
    WriteFile(h2, &info, sizeof info, &written, nullptr);
    WriteFile(h2, pixels, bytes, &written, nullptr);
    CloseHandle(h2);
}

// Draws into a white 200x100 bitmap with a black pen and a white brush.
void DrawChecks(IUnknown *unknown, const std::wstring &savePath)
{
    IViewObject2 *view = nullptr;
    unknown->QueryInterface(IID_IViewObject2, reinterpret_cast<void **>(&view));
    Check(view != nullptr, "IViewObject2");
    if (!view)
        return;
    const int w = 200, h = 100;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    // A DIB section exposes its pixels through bits, so the checks read memory directly instead of
    // calling GetPixel.
    HBITMAP bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    auto *pixel = static_cast<DWORD *>(bits);
    // Fills every pixel white with a zero top byte; the at() reader below masks to the low 24 bits
    // anyway.
    for (int i = 0; i < w * h; ++i)
        pixel[i] = 0xFFFFFF;
    // The control draws into this prepared DC; the checks below look for black pixels on the white
    // ground.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    RECTL bounds{0, 0, w, h};
    // Draws the content aspect with lindex -1 and no target device or information DC; bounds
    // covers the whole bitmap.
    HRESULT hr = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                            nullptr, 0);
    // GdiFlush makes the batched GDI drawing reach the DIB bits before they are read directly.
    GdiFlush();
    Check(hr == S_OK, "IViewObject::Draw");
    auto at = [&](int x, int y) { return pixel[y * w + x] & 0xFFFFFF; };
    // Samples four points on the outer edge: top-left, right middle, bottom middle and left
    // middle. All of them must be black.
    Check(at(0, 0) == 0 && at(w - 1, h / 2) == 0 && at(w / 2, h - 1) == 0 && at(0, h / 2) == 0,
          "the frame is drawn on the rectangle's edge");
    // Bounding box of the non-white pixels, starting empty; the 2-pixel margin keeps the frame out
    // of it.
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x)
            if (at(x, y) != 0xFFFFFF) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Check(right >= 0, "the caption has pixels inside the frame");
    // The caption's horizontal centre must lie within 8 pixels of 100. Below, top must be above 50
    // and bottom between 47 and 54.
    const int centre = (left + right) / 2;
    Check(centre > w / 2 - 8 && centre < w / 2 + 8, "the caption is centred horizontally",
          Hex(left) + L".." + Hex(right));
    // The baseline is the middle line: the ink sits above it (descenders aside).
    Check(top < h / 2 && bottom <= h / 2 + 4 && bottom >= h / 2 - 3,
          "the caption's baseline is the middle line", Hex(top) + L".." + Hex(bottom));
    // The drawing is saved only when a path was given on the command line.
    if (!savePath.empty())
        SaveBitmap(savePath, pixel, w, h);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    view->Release();
}

void ControlChecks(IUnknown *unknown)
{
    struct Want
    {
        const char *name;
        const IID *iid;
    } wants[] = {{"IOleObject", &IID_IOleObject},
                 {"IOleInPlaceObject", &IID_IOleInPlaceObject},
                 {"IOleInPlaceActiveObject", &IID_IOleInPlaceActiveObject},
                 {"IOleControl", &IID_IOleControl},
                 {"IViewObject", &IID_IViewObject},
                 {"IPersistStreamInit", &IID_IPersistStreamInit},
                 {"IPersistPropertyBag", &IID_IPersistPropertyBag},
                 {"IDataObject", &IID_IDataObject},
                 {"IProvideClassInfo2", &IID_IProvideClassInfo2}};
    // Each interface is released at once; only its presence is checked.
    for (const auto &want : wants) {
        IUnknown *p = nullptr;
        unknown->QueryInterface(*want.iid, reinterpret_cast<void **>(&p));
        std::string what = std::string("interface ") + want.name;
        Check(p != nullptr, what.c_str());
        if (p)
            p->Release();
    }
    IOleObject *ole = nullptr;
    unknown->QueryInterface(IID_IOleObject, reinterpret_cast<void **>(&ole));
    if (ole) {
        DWORD status = 0;
        ole->GetMiscStatus(DVASPECT_CONTENT, &status);
        // The detail prints the status in decimal, where the expected 0x20191 reads as 131473.
        Check(status == 0x20191, "GetMiscStatus is 0x20191", Hex(static_cast<long>(status)));
        ole->Release();
    }
    IPersistStreamInit *persist = nullptr;
    unknown->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void **>(&persist));
    if (persist) {
        CLSID clsid{};
        // InitNew must succeed, GetClassID must give the control's class id, and IsDirty must
        // answer S_FALSE.
        Check(persist->InitNew() == S_OK && persist->GetClassID(&clsid) == S_OK &&
                      clsid == CLSID_RovexTag && persist->IsDirty() == S_FALSE,
              "empty persistence: InitNew, class id, never dirty");
        persist->Release();
    }
    IProvideClassInfo *classInfo = nullptr;
    unknown->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void **>(&classInfo));
    if (classInfo) {
        ITypeInfo *info = nullptr;
        classInfo->GetClassInfo(&info);
        BSTR name = nullptr;
        if (info)
            info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
        Check(Text(name) == L"RovexTag", "class information names RovexTag", Text(name));
        SysFreeString(name);
        if (info)
            info->Release();
        classInfo->Release();
    }
    IDataObject *data = nullptr;
    unknown->QueryInterface(IID_IDataObject, reinterpret_cast<void **>(&data));
    if (data) {
        // Asks for an enhanced metafile of the content aspect, with lindex -1.
        FORMATETC format{CF_ENHMETAFILE, nullptr, DVASPECT_CONTENT, -1, TYMED_ENHMF};
        STGMEDIUM medium{};
        HRESULT hr = data->GetData(&format, &medium);
        Check(hr == S_OK && medium.tymed == TYMED_ENHMF && medium.hEnhMetaFile,
              "IDataObject gives the drawing as an enhanced metafile");
        // The medium is released only when GetData succeeded, since only then does it hold a
        // handle.
        if (SUCCEEDED(hr))
            ReleaseStgMedium(&medium);
        data->Release();
    }
}

void ResourceChecks(const std::wstring &module)
{
    DWORD handle = 0;
    // A size of 0 means the version resource could not be read; ok then stays false and each
    // version check fails.
    DWORD size = GetFileVersionInfoSizeW(module.c_str(), &handle);
    std::vector<BYTE> info(size);
    bool ok = size && GetFileVersionInfoW(module.c_str(), 0, size, info.data());
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT len = 0;
    ok = ok && VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &len);
    // Version 1,0,0,1 is packed as MS 0x10000 (1 and 0) and LS 0x1 (0 and 1), for both the file
    // and the product.
    Check(ok && fixed->dwFileVersionMS == 0x10000 && fixed->dwFileVersionLS == 1 &&
                  fixed->dwProductVersionMS == 0x10000 && fixed->dwProductVersionLS == 1,
          "file and product version 1, 0, 0, 1");
    wchar_t *text = nullptr;
    ok = size &&
            VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\FileDescription",
                           reinterpret_cast<void **>(&text), &len);
    Check(ok && std::wstring(text) == L"Rovex Module", "description \"Rovex Module\"");
    ok = size &&
            VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\OLESelfRegister",
                           reinterpret_cast<void **>(&text), &len);
    // Only the presence of the OLESelfRegister string is checked, not its value.
    Check(ok, "marked self-registering");

    // Loaded as a data file, so resources can be read without running the module's code.
    HMODULE dll = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HANDLE bmp = dll
            ? LoadImageW(dll, MAKEINTRESOURCEW(102), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)
            : nullptr;
    DIBSECTION dib{};
    // GetObjectW fills a whole DIBSECTION only for a DIB section, which LR_CREATEDIBSECTION asks
    // for; 4 bits per pixel means 16 colours.
    Check(bmp && GetObjectW(bmp, sizeof dib, &dib) == sizeof dib && dib.dsBm.bmWidth == 16 &&
                  dib.dsBm.bmHeight == 16 && dib.dsBmih.biBitCount == 4,
          "toolbox bitmap 102: 16x16, 16 colours");
    if (bmp)
        DeleteObject(bmp);
    Check(dll && FindResourceW(dll, MAKEINTRESOURCEW(1), L"TYPELIB"), "type library resource 1");
    Check(dll && FindResourceW(dll, MAKEINTRESOURCEW(103), L"REGISTRY"),
          "registration script resource 103");
    if (dll)
        FreeLibrary(dll);
}

int UseControl(long port, const std::wstring &module, const std::wstring &drawing)
{
    // By ProgID (version-independent, then versioned) and by class id.
    CLSID clsid{};
    Check(CLSIDFromProgID(L"Rovex.RovexTag", &clsid) == S_OK && clsid == CLSID_RovexTag,
          "ProgID Rovex.RovexTag names the class");
    Check(CLSIDFromProgID(L"Rovex.RovexTag.1", &clsid) == S_OK && clsid == CLSID_RovexTag,
          "ProgID Rovex.RovexTag.1 names the class");
    // clsid still holds the result of the versioned ProgID lookup.
    IRovexTag *tag = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IRovexTag,
                                  reinterpret_cast<void **>(&tag));
    Check(hr == S_OK && tag, "created by ProgID");
    if (!tag)
        return failures;
    // The order matters. VtableChecks opens the port with SetCom and leaves it open, and
    // DispatchChecks then invokes TestCom and ReadDefault on the same reader. CloseCom follows
    // both.
    VtableChecks(tag, port);
    DispatchChecks(tag);
    tag->CloseCom();
    LONG pVal = -1, mode = 0, block = 0;
    // After CloseCom, TestCom must report pVal 0.
    tag->get_TestCom(1, &mode, &block, &pVal);
    Check(pVal == 0, "after CloseCom members fail");
    TypeLibChecks(tag);
    DrawChecks(tag, drawing);
    InPlaceChecks(tag);
    ControlChecks(tag);
    tag->Release();

    // By class id; the module stays while an object lives.
    IDispatch *disp = nullptr;
    hr = CoCreateInstance(CLSID_RovexTag, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void **>(&disp));
    Check(hr == S_OK && disp, "created by class id");
    // Finds the DLL only if it is loaded under the path given; otherwise canUnload stays null and
    // both unload checks fail.
    HMODULE dll = GetModuleHandleW(module.c_str());
    using CanUnload = HRESULT(STDAPICALLTYPE *)();
    CanUnload canUnload = nullptr;
    // The FARPROC is converted through void* to the exact function pointer type.
    if (FARPROC proc = dll ? GetProcAddress(dll, "DllCanUnloadNow") : nullptr)
        canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void *>(proc));
    // tag was released above, so disp is the only live object. DllCanUnloadNow must answer S_FALSE
    // while it lives and S_OK after its release.
    Check(canUnload && canUnload() == S_FALSE, "DllCanUnloadNow: no while an object lives");
    if (disp)
        disp->Release();
    Check(canUnload && canUnload() == S_OK, "DllCanUnloadNow: yes when none lives");
    // ResourceChecks maps the DLL again as a data file, separately from the copy COM loaded.
    ResourceChecks(module);
    return failures;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    // The registered mode runs without COM initialisation; it only reads the registry.
    if (mode == L"registered" && argc > 2) {
        Registered(argv[2]);
        std::printf("finished\n");
        return failures;
    }
    // 100 is the exit code for a failed COM start or a usage error, and it keeps "finished" from
    // being printed in those cases.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 100;
    int result = 100;
    // The com mode parses the port in base 10; an optional fourth argument names the BMP to save,
    // and an empty string means none.
    if (mode == L"unregistered")
        result = Unregistered();
    else if (mode == L"com" && argc > 3)
        result = UseControl(wcstol(argv[2], nullptr, 10), argv[3], argc > 4 ? argv[4] : L"");
    else
        std::fprintf(stderr,
                     "usage: RovexClient registered DLL | unregistered | "
                     "com PORT DLL [DRAWING.bmp]\n");
    // Balances CoInitializeEx on every path that got past it, usage errors included.
    CoUninitialize();
    if (result != 100)
        std::printf("finished\n");
    return result;
}
