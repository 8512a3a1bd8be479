// What the control shows: its drawing, the child window of an in-place
// active control, the view object and the drawing as a picture for the
// clipboard (IDataObject).
#include "readerctl/win/RovexControl.h"

namespace gb::rovex {

namespace {

// Both EnsureControlWindowClass and CreateControlWindow use this class name under the module's
// instance, and UnregisterControlWindowClass uses it to unregister.
const wchar_t kWindowClass[] = L"RovexTagWindow";
const wchar_t kCaption[] = L"Rovex\u8BFB\u5361\u5668"; // Rovex读卡器

// WM_PAINT and WM_PRINTCLIENT both draw the whole client rectangle with DrawControl.
// WM_PRINTCLIENT supplies its device context in wParam, so it needs no BeginPaint and EndPaint
// pair.
LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    RECT rect;
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        GetClientRect(window, &rect);
        DrawControl(dc, rect);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_PRINTCLIENT) {
        GetClientRect(window, &rect);
        DrawControl(reinterpret_cast<HDC>(wParam), rect);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// GetClassInfoW is checked first, so a repeated call returns true without registering the class
// again. The result is false only when RegisterClassW fails.
bool EnsureControlWindowClass()
{
    WNDCLASSW wc{};
    if (GetClassInfoW(ModuleInstance(), kWindowClass, &wc))
        return true;
    // Both redraw styles repaint the whole window on any resize, which the centred caption needs.
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ControlWindowProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A system colour is given as a brush by adding 1 to its index.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    return RegisterClassW(&wc) != 0;
}

// pos holds edges, and they are turned into a size. For example, {10, 20, 110, 70} gives a 100 by
// 50 window at (10, 20).
HWND CreateControlWindow(HWND parent, const RECT &pos)
{
    return CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, pos.left,
                           pos.top, pos.right - pos.left, pos.bottom - pos.top, parent, nullptr,
                           ModuleInstance(), nullptr);
}

void UnregisterControlWindowClass()
{
    UnregisterClassW(kWindowClass, ModuleInstance());
}

// The outline uses the DC's current pen and brush. TA_BASELINE places the caption's baseline at
// the vertical midpoint, so the text sits just above centre. Only the text alignment is changed,
// and it is restored afterwards.
void DrawControl(HDC dc, const RECT &rect)
{
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    const UINT oldAlign = SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    TextOutW(dc, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, kCaption,
             static_cast<int>(wcslen(kCaption)));
    SetTextAlign(dc, oldAlign);
}

// IViewObject2

STDMETHODIMP RovexControl::Draw(DWORD aspect, LONG, void *, DVTARGETDEVICE *, HDC, HDC dc,
                                LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE *)(ULONG_PTR),
                                ULONG_PTR)
{
    // Only the content aspect is drawn. Any other aspect, such as an icon or thumbnail, returns
    // DV_E_DVASPECT.
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!dc || !bounds)
        return E_INVALIDARG;
    const RECT rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
    DrawControl(dc, rect);
    return S_OK;
}

// S_FALSE with a null palette means the drawing asks for no particular colour set.
STDMETHODIMP RovexControl::GetColorSet(DWORD, LONG, void *, DVTARGETDEVICE *, HDC,
                                       LOGPALETTE **colors)
{
    if (colors)
        *colors = nullptr;
    return S_FALSE;
}

STDMETHODIMP RovexControl::Freeze(DWORD, LONG, void *, DWORD *)
{
    return E_NOTIMPL;
}

STDMETHODIMP RovexControl::Unfreeze(DWORD)
{
    return E_NOTIMPL;
}

// The new sink is AddRef'd before the old one is released, so passing the same sink again cannot
// free it mid-swap.
STDMETHODIMP RovexControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink *sink)
{
    if (sink)
        sink->AddRef();
    ReleaseAndClear(viewSink_);
    viewSink_ = sink;
    viewAspects_ = aspects;
    viewFlags_ = flags;
    return S_OK;
}

// The caller receives its own reference to the sink and must release it.
STDMETHODIMP RovexControl::GetAdvise(DWORD *aspects, DWORD *flags, IAdviseSink **sink)
{
    if (aspects)
        *aspects = viewAspects_;
    if (flags)
        *flags = viewFlags_;
    if (sink) {
        *sink = viewSink_;
        if (viewSink_)
            viewSink_->AddRef();
    }
    return S_OK;
}

STDMETHODIMP RovexControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE *, LPSIZEL size)
{
    return GetExtent(aspect, size);
}

// IDataObject

namespace {
// tymed is a bit mask, so any requested mask that includes TYMED_ENHMF qualifies.
bool IsPictureFormat(const FORMATETC *format)
{
    return format && format->cfFormat == CF_ENHMETAFILE && format->dwAspect == DVASPECT_CONTENT &&
            (format->tymed & TYMED_ENHMF);
}
} // namespace

STDMETHODIMP RovexControl::GetData(FORMATETC *format, STGMEDIUM *medium)
{
    if (!medium)
        return E_POINTER;
    if (!IsPictureFormat(format))
        return DV_E_FORMATETC;
    // The extent in HIMETRIC is the metafile's frame; drawn at 96 pixels per inch.
    const RECT frame{0, 0, extent_.cx, extent_.cy};
    HDC dc = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
    if (!dc)
        return E_OUTOFMEMORY;
    // HIMETRIC units are hundredths of a millimetre, and 2540 of them make one inch. For example,
    // an extent of 5080 by 2540 becomes 192 by 96 pixels.
    const RECT pixels{0, 0, MulDiv(extent_.cx, 96, 2540), MulDiv(extent_.cy, 96, 2540)};
    DrawControl(dc, pixels);
    HENHMETAFILE picture = CloseEnhMetaFile(dc);
    if (!picture)
        return E_OUTOFMEMORY;
    // With pUnkForRelease null, the receiver owns the metafile and frees it when it releases the
    // medium.
    medium->tymed = TYMED_ENHMF;
    medium->hEnhMetaFile = picture;
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

STDMETHODIMP RovexControl::GetDataHere(FORMATETC *, STGMEDIUM *)
{
    return E_NOTIMPL;
}

STDMETHODIMP RovexControl::QueryGetData(FORMATETC *format)
{
    return IsPictureFormat(format) ? S_OK : DV_E_FORMATETC;
}

STDMETHODIMP RovexControl::GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out)
{
    if (out)
        out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

STDMETHODIMP RovexControl::SetData(FORMATETC *, STGMEDIUM *, BOOL)
{
    return E_NOTIMPL;
}

// Only the get direction is supported. Its formats come from the ones registered for
// CLSID_RovexTag.
STDMETHODIMP RovexControl::EnumFormatEtc(DWORD direction, IEnumFORMATETC **formats)
{
    if (direction != DATADIR_GET)
        return E_NOTIMPL;
    return OleRegEnumFormatEtc(CLSID_RovexTag, direction, formats);
}

// Data changes are never announced, so all three advise members refuse.
STDMETHODIMP RovexControl::DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *)
{
    return OLE_E_ADVISENOTSUPPORTED;
}

STDMETHODIMP RovexControl::DUnadvise(DWORD)
{
    return OLE_E_ADVISENOTSUPPORTED;
}

STDMETHODIMP RovexControl::EnumDAdvise(IEnumSTATDATA **)
{
    return OLE_E_ADVISENOTSUPPORTED;
}

} // namespace gb::rovex
