// The control object: its life, its interfaces, and what a host needs to
// embed it (IOleObject, in-place activation, IOleControl, an empty
// persistent property set, class information). Dispatch: RovexDispatch.cpp;
// the members of IRovexTag: RovexMembers.cpp; the drawing: RovexView.cpp.
#include "readerctl/win/RovexControl.h"

#include "readerctl/win/WideText.h"

namespace gb::rovex {

namespace {

// 0x20191: recompose on resize, cannot link inside, inside-out, activate when
// visible, set client site first (the registry's MiscStatus).
constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE |
        OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;

} // namespace

RovexControl::RovexControl()
{
    ModuleAddRef();
    // Text from the engine arrives as UTF-8 and is widened before being shown in an ownerless
    // message box with the default caption.
    tag_.engine().SetMessageHook([](const std::string &text) {
        const std::wstring wide = WideFromBytes(CP_UTF8, text);
        MessageBoxW(nullptr, wide.c_str(), nullptr, MB_OK);
    });
}

RovexControl::~RovexControl()
{
    // Deactivation comes first, while inPlaceSite_ is still held, so the site hears
    // OnInPlaceDeactivate before the other references are dropped.
    InPlaceDeactivate();
    ReleaseAndClear(site_);
    ReleaseAndClear(oleAdvise_);
    ReleaseAndClear(viewSink_);
    ReleaseAndClear(typeInfo_);
    tag_.CloseCom();
    // The module count drops only after all teardown, so the count never shows the module free
    // while this object is still cleaning up.
    ModuleRelease();
}

// IUnknown

STDMETHODIMP RovexControl::QueryInterface(REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown and IDispatch both come from the IRovexTag base, so every request for IUnknown
    // gives the same pointer, which COM identity requires.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IRovexTag)
        *object = static_cast<IRovexTag *>(this);
    else if (riid == IID_IOleObject)
        *object = static_cast<IOleObject *>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject)
        *object = static_cast<IOleInPlaceObject *>(this);
    else if (riid == IID_IOleInPlaceActiveObject)
        *object = static_cast<IOleInPlaceActiveObject *>(this);
    else if (riid == IID_IOleControl)
        *object = static_cast<IOleControl *>(this);
    else if (riid == IID_IViewObject || riid == IID_IViewObject2)
        *object = static_cast<IViewObject2 *>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStreamInit)
        *object = static_cast<IPersistStreamInit *>(this);
    else if (riid == IID_IPersistPropertyBag)
        *object = static_cast<IPersistPropertyBag *>(this);
    else if (riid == IID_IDataObject)
        *object = static_cast<IDataObject *>(this);
    else if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2)
        *object = static_cast<IProvideClassInfo2 *>(this);
    else
        return E_NOINTERFACE;
    // The returned pointer carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) RovexControl::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) RovexControl::Release()
{
    // The new count is kept in a local and returned from it, because the object may already be
    // deleted when the count reaches zero.
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

// IOleObject

STDMETHODIMP RovexControl::SetClientSite(IOleClientSite *site)
{
    // The new site gets its reference before the old one is released, so passing the same site
    // again cannot drop its count to zero in between.
    if (site)
        site->AddRef();
    ReleaseAndClear(site_);
    site_ = site;
    return S_OK;
}

STDMETHODIMP RovexControl::GetClientSite(IOleClientSite **site)
{
    if (!site)
        return E_POINTER;
    *site = site_;
    if (site_)
        site_->AddRef();
    return S_OK;
}

STDMETHODIMP RovexControl::SetHostNames(LPCOLESTR, LPCOLESTR)
{
    return S_OK;
}

// The save option is ignored because the control has nothing to save. Advise sinks learn of the
// close only after the window is gone.
STDMETHODIMP RovexControl::Close(DWORD)
{
    InPlaceDeactivate();
    if (oleAdvise_)
        oleAdvise_->SendOnClose();
    return S_OK;
}

STDMETHODIMP RovexControl::SetMoniker(DWORD, IMoniker *)
{
    return E_NOTIMPL;
}

STDMETHODIMP RovexControl::GetMoniker(DWORD, DWORD, IMoniker **moniker)
{
    if (moniker)
        *moniker = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP RovexControl::InitFromData(IDataObject *, BOOL, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP RovexControl::GetClipboardData(DWORD, IDataObject **data)
{
    if (data)
        *data = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP RovexControl::DoVerb(LONG verb, LPMSG, IOleClientSite *site, LONG, HWND,
                                  LPCRECT posRect)
{
    // All four activation verbs take the same in-place path; hiding only hides an existing window
    // and leaves the control active.
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        break;
    case OLEIVERB_HIDE:
        if (window_)
            ShowWindow(window_, SW_HIDE);
        return S_OK;
    default:
        return OLEOBJ_S_INVALIDVERB;
    }
    // An already active control keeps its window, so a repeated verb creates nothing new.
    if (window_)
        return S_OK;
    // A site passed to this call is preferred over the one given by SetClientSite.
    IOleClientSite *client = site ? site : site_;
    if (!client)
        return E_UNEXPECTED;
    IOleInPlaceSite *inPlace = nullptr;
    if (FAILED(client->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void **>(&inPlace))))
        return E_NOINTERFACE;
    HWND parent = nullptr;
    // The window class is registered, the site is asked whether activation is allowed, and the
    // parent window is fetched. Any failure releases the site reference before returning.
    if (!EnsureControlWindowClass() || inPlace->CanInPlaceActivate() != S_OK ||
        FAILED(inPlace->GetWindow(&parent))) {
        inPlace->Release();
        return E_FAIL;
    }
    // The site is told about activation before the window exists; if creation fails, the matching
    // OnInPlaceDeactivate below keeps the pair balanced.
    inPlace->OnInPlaceActivate();
    RECT pos{}, clip{};
    IOleInPlaceFrame *frame = nullptr;
    IOleInPlaceUIWindow *doc = nullptr;
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    // Only the position rectangle is used here, so the frame and document windows are released at
    // once.
    if (SUCCEEDED(inPlace->GetWindowContext(&frame, &doc, &pos, &clip, &frameInfo))) {
        ReleaseAndClear(frame);
        ReleaseAndClear(doc);
    }
    // A rectangle passed by the caller overrides the one from the site.
    if (posRect)
        pos = *posRect;
    window_ = CreateControlWindow(parent, pos);
    if (!window_) {
        inPlace->OnInPlaceDeactivate();
        inPlace->Release();
        return E_FAIL;
    }
    // The site reference from QueryInterface is kept until InPlaceDeactivate releases it.
    inPlaceSite_ = inPlace;
    return S_OK;
}

STDMETHODIMP RovexControl::EnumVerbs(IEnumOLEVERB **verbs)
{
    // OleRegEnumVerbs and OleRegGetUserType below read the class's registry entries, so both
    // depend on the registration script having run.
    return OleRegEnumVerbs(CLSID_RovexTag, verbs);
}

STDMETHODIMP RovexControl::Update()
{
    return S_OK;
}

STDMETHODIMP RovexControl::IsUpToDate()
{
    return S_OK;
}

STDMETHODIMP RovexControl::GetUserClassID(CLSID *clsid)
{
    return GetClassID(clsid);
}

STDMETHODIMP RovexControl::GetUserType(DWORD form, LPOLESTR *type)
{
    return OleRegGetUserType(CLSID_RovexTag, form, type);
}

// Only the content aspect is kept. The size is stored as given, without checks or a redraw, and
// GetExtent returns it.
STDMETHODIMP RovexControl::SetExtent(DWORD aspect, SIZEL *size)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    extent_ = *size;
    return S_OK;
}

STDMETHODIMP RovexControl::GetExtent(DWORD aspect, SIZEL *size)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    *size = extent_;
    return S_OK;
}

STDMETHODIMP RovexControl::Advise(IAdviseSink *sink, DWORD *connection)
{
    // The advise holder is created on the first Advise. Before that, Unadvise reports no
    // connection and EnumAdvise returns a null enumerator with S_OK.
    if (!oleAdvise_) {
        HRESULT hr = CreateOleAdviseHolder(&oleAdvise_);
        if (FAILED(hr))
            return hr;
    }
    return oleAdvise_->Advise(sink, connection);
}

STDMETHODIMP RovexControl::Unadvise(DWORD connection)
{
    return oleAdvise_ ? oleAdvise_->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP RovexControl::EnumAdvise(IEnumSTATDATA **advise)
{
    if (!advise)
        return E_POINTER;
    *advise = nullptr;
    return oleAdvise_ ? oleAdvise_->EnumAdvise(advise) : S_OK;
}

STDMETHODIMP RovexControl::GetMiscStatus(DWORD, DWORD *status)
{
    if (!status)
        return E_POINTER;
    *status = kMiscStatus;
    return S_OK;
}

STDMETHODIMP RovexControl::SetColorScheme(LOGPALETTE *)
{
    return E_NOTIMPL;
}

// In-place activation: a child window of the host that paints the drawing.

STDMETHODIMP RovexControl::GetWindow(HWND *window)
{
    if (!window)
        return E_POINTER;
    *window = window_;
    // Before activation and after deactivation, the host gets a null window and E_FAIL.
    return window_ ? S_OK : E_FAIL;
}

STDMETHODIMP RovexControl::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP RovexControl::InPlaceDeactivate()
{
    // Both fields are cleared, so a second call does nothing; Close and the destructor both rely
    // on that. The window is destroyed before the site is told.
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (inPlaceSite_) {
        inPlaceSite_->OnInPlaceDeactivate();
        ReleaseAndClear(inPlaceSite_);
    }
    return S_OK;
}

STDMETHODIMP RovexControl::UIDeactivate()
{
    return S_OK;
}

STDMETHODIMP RovexControl::SetObjectRects(LPCRECT posRect, LPCRECT)
{
    if (!posRect)
        return E_POINTER;
    // The clip rectangle is ignored. When the control is not active, only the pointer is checked.
    if (window_)
        MoveWindow(window_, posRect->left, posRect->top, posRect->right - posRect->left,
                   posRect->bottom - posRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP RovexControl::ReactivateAndUndo()
{
    return INPLACE_E_NOTUNDOABLE;
}

STDMETHODIMP RovexControl::TranslateAccelerator(LPMSG)
{
    // S_FALSE tells the host the message was not handled, so it processes the message itself.
    return S_FALSE;
}

STDMETHODIMP RovexControl::OnFrameWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP RovexControl::OnDocWindowActivate(BOOL)
{
    return S_OK;
}

STDMETHODIMP RovexControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL)
{
    return S_OK;
}

STDMETHODIMP RovexControl::EnableModeless(BOOL)
{
    return S_OK;
}

// IOleControl: no mnemonics, no ambient properties that matter.

STDMETHODIMP RovexControl::GetControlInfo(CONTROLINFO *info)
{
    if (!info)
        return E_POINTER;
    // No accelerators are offered; the cb field of the structure is left as the host set it.
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP RovexControl::OnMnemonic(MSG *)
{
    return S_OK;
}

STDMETHODIMP RovexControl::OnAmbientPropertyChange(DISPID)
{
    return S_OK;
}

STDMETHODIMP RovexControl::FreezeEvents(BOOL)
{
    return S_OK;
}

// Persistence: the control has no properties, so every load and save is empty.

STDMETHODIMP RovexControl::GetClassID(CLSID *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_RovexTag;
    return S_OK;
}

STDMETHODIMP RovexControl::IsDirty()
{
    return S_FALSE;
}

STDMETHODIMP RovexControl::Load(LPSTREAM)
{
    return S_OK;
}

STDMETHODIMP RovexControl::Save(LPSTREAM, BOOL)
{
    return S_OK;
}

STDMETHODIMP RovexControl::GetSizeMax(ULARGE_INTEGER *size)
{
    if (!size)
        return E_POINTER;
    // A saved stream needs zero bytes, which matches the empty Save above.
    size->QuadPart = 0;
    return S_OK;
}

STDMETHODIMP RovexControl::InitNew()
{
    return S_OK;
}

STDMETHODIMP RovexControl::Load(IPropertyBag *, IErrorLog *)
{
    return S_OK;
}

STDMETHODIMP RovexControl::Save(IPropertyBag *, BOOL, BOOL)
{
    return S_OK;
}

// IProvideClassInfo2

STDMETHODIMP RovexControl::GetClassInfo(ITypeInfo **info)
{
    if (!info)
        return E_POINTER;
    // The class information comes from the module's type library through ModuleTypeInfo.
    return ModuleTypeInfo(CLSID_RovexTag, info);
}

STDMETHODIMP RovexControl::GetGUID(DWORD kind, GUID *guid)
{
    if (!guid)
        return E_POINTER;
    // No events: there is no outgoing interface to name.
    if (kind == GUIDKIND_DEFAULT_SOURCE_DISP_IID)
        *guid = GUID_NULL;
    return E_INVALIDARG;
}

} // namespace gb::rovex
