// The COM object RovexTag: the dual interface IRovexTag over the method
// layer, and the usual interfaces of a control so that form designers can
// place it (in-place activation, view, an empty persistent property set,
// data object, class information).
#pragma once

#include "RovexLib.h"
#include "readerctl/RovexTag.h"

#include <ocidl.h>
#include <ole2.h>
#include <windows.h>

namespace gb::rovex {

// Object and lock counts of the module, for DllCanUnloadNow.
void ModuleAddRef();
void ModuleRelease();
HINSTANCE ModuleInstance();
// The module's own type library (resource 1), loaded once.
HRESULT ModuleTypeInfo(REFGUID guid, ITypeInfo **info);

// Paints the control into `rect`: a frame with the host's pen and brush and
// "Rovex读卡器" centred horizontally with its baseline on the middle line.
void DrawControl(HDC dc, const RECT &rect);
// The window class of in-place active controls: registered on first use,
// unregistered at unload.
bool EnsureControlWindowClass();
void UnregisterControlWindowClass();
// The child window of an in-place active control, at `pos` in `parent`.
HWND CreateControlWindow(HWND parent, const RECT &pos);

// Takes the pointer by reference and nulls it after releasing, so a second call on the same field
// does nothing. Cleanup paths can therefore call it without tracking what was already released.
template<class T>
void ReleaseAndClear(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Each base interface has its own vtable. QueryInterface picks the matching one by static_cast,
// and every base shares the single refs_ count.
class RovexControl final : public IRovexTag,
                           public IOleObject,
                           public IOleInPlaceObject,
                           public IOleInPlaceActiveObject,
                           public IOleControl,
                           public IViewObject2,
                           public IPersistStreamInit,
                           public IPersistPropertyBag,
                           public IDataObject,
                           public IProvideClassInfo2
{
public:
    RovexControl();
    ~RovexControl();
    // Copying is deleted because a copy would share the raw interface pointers and the reference
    // count of the original.
    RovexControl(const RovexControl &) = delete;
    RovexControl &operator=(const RovexControl &) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **object) override;
    // One AddRef and Release pair, with QueryInterface, overrides the IUnknown methods of all ten
    // bases, since their signatures are identical.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT *count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo **info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID lcid,
                               DISPID *ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS *params,
                        VARIANT *result, EXCEPINFO *excepInfo, UINT *argErr) override;

    // IRovexTag
    STDMETHODIMP get_SetCom(LONG pno, LONG *pVal) override;
    STDMETHODIMP CloseCom() override;
    STDMETHODIMP get_TestCom(LONG jh, LONG *mode, LONG *block, LONG *pVal) override;
    STDMETHODIMP get_ClearReader(LONG jh, LONG *pVal) override;
    STDMETHODIMP get_Show(LONG jh, LONG beepp, BSTR *wdata, LONG *pVal) override;
    STDMETHODIMP Beep(LONG jh, LONG shch, LONG jg, LONG csh) override;
    STDMETHODIMP get_SetAddress(LONG jh, LONG *pVal) override;
    STDMETHODIMP get_ReadDefault(LONG jh, LONG closecard, BSTR *data, BSTR *cardnohex,
                                 BSTR *cardnodec, LONG *pVal) override;
    STDMETHODIMP get_ReadSpecifyWithPass(LONG jh, LONG block, BSTR *pass, LONG ab, LONG closeorno,
                                         BSTR *data, BSTR *cardnohex, BSTR *cardnodec,
                                         LONG *pVal) override;
    STDMETHODIMP get_WriteSpecifyWithPass(LONG jh, DOUBLE cardnodec, LONG block, BSTR *pass,
                                          LONG ab, BSTR *data, LONG closeorno, LONG *pVal) override;
    // Several members take a LONG pointer such as mode or block before pVal, so they return more
    // than one number to the caller.
    STDMETHODIMP get_CloseCard(LONG jh, LONG *mode, LONG *pVal) override;
    STDMETHODIMP get_QueryMachineState(LONG jh, LONG *downorno, LONG *block, LONG *mode,
                                       LONG *pVal) override;
    STDMETHODIMP get_Control4IO(LONG jh, LONG iovalue, LONG *pVal) override;
    STDMETHODIMP get_DownPass(LONG jh, LONG ab, LONG section, BSTR *pass, LONG *pVal) override;
    STDMETHODIMP get_ReadSpecifyWithoutPass(LONG jh, LONG block, LONG ab, LONG closeorno,
                                            BSTR *cardnohex, BSTR *cardnodec, BSTR *rdata,
                                            LONG *pVal) override;
    STDMETHODIMP get_WriteSpecifyWithoutPass(LONG jh, DOUBLE cardnodec, LONG block, LONG ab,
                                             BSTR *data, LONG closeorno, LONG *pVal) override;
    STDMETHODIMP get_DefaultSet(LONG jh, LONG mode, LONG block, BSTR *pass, LONG *pVal) override;
    STDMETHODIMP get_WriteDefault(LONG jh, DOUBLE cardno, BSTR *data, LONG closecard,
                                  LONG *pVal) override;
    STDMETHODIMP get_WriteDefaultHan(LONG jh, DOUBLE cardno, BSTR *data, LONG closecard,
                                     LONG *pVal) override;
    STDMETHODIMP get_WriteSpecifyWithoutPassHan(LONG jh, DOUBLE cardnodec, LONG block, LONG ab,
                                                BSTR *data, LONG closeorno, LONG *pVal) override;
    STDMETHODIMP get_WriteSpecifyWithPassHan(LONG jh, DOUBLE cardnodec, LONG block, BSTR *pass,
                                             LONG ab, BSTR *data, LONG closeorno,
                                             LONG *pVal) override;
    STDMETHODIMP get_ReadSpecifyWithPassHan(LONG jh, LONG block, BSTR *pass, LONG ab,
                                            LONG closeorno, BSTR *data, BSTR *cardnohex,
                                            BSTR *cardnodec, LONG *pVal) override;
    STDMETHODIMP get_ReadSpecifyWithoutPassHan(LONG jh, LONG block, LONG ab, LONG closeorno,
                                               BSTR *cardnohex, BSTR *cardnodec, BSTR *rdata,
                                               LONG *pVal) override;
    STDMETHODIMP get_ReadDefaultHan(LONG jh, LONG closecard, BSTR *data, BSTR *cardnohex,
                                    BSTR *cardnodec, LONG *pVal) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite *site) override;
    // GetClientSite hands back an added reference or null, never a borrowed pointer.
    STDMETHODIMP GetClientSite(IOleClientSite **site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker *moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker **moniker) override;
    STDMETHODIMP InitFromData(IDataObject *data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject **data) override;
    // Only msg, index and the parent window go unused in the implementation; site and posRect may
    // override the stored site and the site's rectangle.
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite *site, LONG index, HWND parent,
                        LPCRECT posRect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB **verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID *clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR *type) override;
    // IOleObject::GetExtent and the IViewObject2 GetExtent further down share a name but differ in
    // parameters, so both are declared and the overloads stay apart.
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL *size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL *size) override;
    STDMETHODIMP Advise(IAdviseSink *sink, DWORD *connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA **advise) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD *status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE *palette) override;

    // IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
    STDMETHODIMP GetWindow(HWND *window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    // Also called from Close and from the destructor, so it must be harmless when nothing is
    // active.
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT posRect, LPCRECT clipRect) override;
    STDMETHODIMP ReactivateAndUndo() override;
    // TranslateAccelerator, OnFrameWindowActivate, OnDocWindowActivate, ResizeBorder and
    // EnableModeless belong to IOleInPlaceActiveObject; the implementation accepts them without
    // changing any state.
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow *window, BOOL frame) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO *info) override;
    STDMETHODIMP OnMnemonic(MSG *msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // IViewObject2
    STDMETHODIMP Draw(DWORD aspect, LONG index, void *aspectInfo, DVTARGETDEVICE *device,
                      HDC targetDevice, HDC dc, LPCRECTL bounds, LPCRECTL wBounds,
                      BOOL(STDMETHODCALLTYPE *proceed)(ULONG_PTR), ULONG_PTR proceedArg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void *aspectInfo, DVTARGETDEVICE *device,
                             HDC targetDevice, LOGPALETTE **colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void *aspectInfo, DWORD *freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    // SetAdvise and GetAdvise carry a single view sink, separate from the IOleObject advise
    // holder.
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink *sink) override;
    STDMETHODIMP GetAdvise(DWORD *aspects, DWORD *flags, IAdviseSink **sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE *device, LPSIZEL size) override;

    // IPersist, IPersistStreamInit, IPersistPropertyBag: nothing to keep.
    STDMETHODIMP GetClassID(CLSID *clsid) override;
    STDMETHODIMP IsDirty() override;
    // Load and Save appear twice: the stream forms belong to IPersistStreamInit and the
    // property-bag forms to IPersistPropertyBag, told apart by their parameter types.
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *size) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag *bag, IErrorLog *log) override;
    STDMETHODIMP Save(IPropertyBag *bag, BOOL clearDirty, BOOL saveAll) override;

    // IDataObject: the drawing as an enhanced metafile.
    STDMETHODIMP GetData(FORMATETC *format, STGMEDIUM *medium) override;
    STDMETHODIMP GetDataHere(FORMATETC *format, STGMEDIUM *medium) override;
    STDMETHODIMP QueryGetData(FORMATETC *format) override;
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC *in, FORMATETC *out) override;
    STDMETHODIMP SetData(FORMATETC *format, STGMEDIUM *medium, BOOL release) override;
    STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC **formats) override;
    // DAdvise, DUnadvise and EnumDAdvise are IDataObject's own advise methods, separate from
    // Advise and SetAdvise above.
    STDMETHODIMP DAdvise(FORMATETC *format, DWORD flags, IAdviseSink *sink,
                         DWORD *connection) override;
    STDMETHODIMP DUnadvise(DWORD connection) override;
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA **advise) override;

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo **info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID *guid) override;

private:
    // Starts at one, so whoever constructs the object holds the first reference and must not
    // AddRef it again.
    LONG refs_ = 1;
    // The wrapped reader object. The constructor installs its engine's message hook, and the
    // destructor calls its CloseCom.
    RovexTag tag_;
    // Released in the destructor if set; the constructor leaves it null.
    ITypeInfo *typeInfo_ = nullptr;
    // An owned reference set through SetClientSite and released in the destructor.
    IOleClientSite *site_ = nullptr;
    // Null until the first Advise creates it.
    IOleAdviseHolder *oleAdvise_ = nullptr;
    // Released in the destructor together with the other held interfaces.
    IAdviseSink *viewSink_ = nullptr;
    DWORD viewAspects_ = 0;
    DWORD viewFlags_ = 0;
    // Set by DoVerb only after the window exists, and cleared with the window in
    // InPlaceDeactivate, so both are non-null exactly while the control is in-place active.
    IOleInPlaceSite *inPlaceSite_ = nullptr;
    // The child window created by DoVerb and destroyed by InPlaceDeactivate; null whenever the
    // control is not active.
    HWND window_ = nullptr;
    // One HIMETRIC unit is 0.01 mm, so 2 inches is 2 × 2540 = 5080. This is the size GetExtent
    // reports until SetExtent replaces it.
    SIZEL extent_{5080, 5080}; // 2 by 2 inches in HIMETRIC
};

} // namespace gb::rovex
