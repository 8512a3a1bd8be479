#include "readerctl/win/RovexControl.h"

#include "readerctl/win/ComText.h"
#include "readerctl/win/WideText.h"

#include <array>
#include <new>

namespace gb::rovex {

namespace {

const wchar_t kWindowClass[] = L"RovexTagWindow";
const wchar_t kCaption[] = L"Rovex\u8BFB\u5361\u5668"; // Rovex读卡器

// 0x20191: recompose on resize, cannot link inside, inside-out, activate when
// visible, set client site first (the registry's MiscStatus).
constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE |
        OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;

template<class T>
void ReleaseAndClear(T *&p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window class of an in-place active control, registered on first use.
bool EnsureWindowClass()
{
    WNDCLASSW wc{};
    if (GetClassInfoW(ModuleInstance(), kWindowClass, &wc))
        return true;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ControlWindowProc;
    wc.hInstance = ModuleInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kWindowClass;
    return RegisterClassW(&wc) != 0;
}

} // namespace

void UnregisterControlWindowClass()
{
    UnregisterClassW(kWindowClass, ModuleInstance());
}

void DrawControl(HDC dc, const RECT &rect)
{
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    const UINT oldAlign = SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    TextOutW(dc, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2, kCaption,
             static_cast<int>(wcslen(kCaption)));
    SetTextAlign(dc, oldAlign);
}

namespace {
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

// The arguments of one IDispatch call as the members take them. Hosts pass
// reference parameters in several ways: a typed reference (VT_BYREF|VT_I4,
// VT_BYREF|VT_BSTR, as from C++ or a typed variable), a reference to a
// VARIANT (any script variable), or a plain value (a constant; nothing can
// be returned into it). Values written into a VARIANT reference replace its
// content only when the member changed them.
class DispArgs
{
public:
    DispArgs(DISPPARAMS *params, UINT *argErr)
        : params_(params)
        , argErr_(argErr)
    { }
    ~DispArgs()
    {
        for (auto &slot : slots_) {
            if (slot.kind == Slot::Text) {
                // A member that fills a text frees the old one and allocates anew.
                if (slot.variant && slot.text != slot.originalText) {
                    VariantClear(slot.variant);
                    slot.variant->vt = VT_BSTR;
                    slot.variant->bstrVal = slot.text;
                } else {
                    SysFreeString(slot.text);
                }
            } else if (slot.kind == Slot::Long && slot.variant &&
                       (succeeded_ || slot.number != slot.originalNumber)) {
                VariantClear(slot.variant);
                slot.variant->vt = VT_I4;
                slot.variant->lVal = slot.number;
            }
        }
    }
    DispArgs(const DispArgs &) = delete;
    DispArgs &operator=(const DispArgs &) = delete;

    HRESULT Expect(UINT count)
    {
        if (params_->cNamedArgs > 0)
            return DISP_E_NONAMEDARGS;
        return params_->cArgs == count ? S_OK : DISP_E_BADPARAMCOUNT;
    }
    HRESULT Status() const { return status_; }
    // After a successful member every number reference holds the reader's
    // value, also when it equals what the variable held (an empty one).
    void SetSucceeded(bool succeeded) { succeeded_ = succeeded; }

    LONG Long(UINT i)
    {
        VARIANT v;
        VariantInit(&v);
        if (!Coerce(i, &v, VT_I4))
            return 0;
        return v.lVal;
    }
    DOUBLE Double(UINT i)
    {
        VARIANT v;
        VariantInit(&v);
        if (!Coerce(i, &v, VT_R8))
            return 0;
        return v.dblVal;
    }
    LONG *LongRef(UINT i)
    {
        VARIANT *arg = At(i);
        if (arg->vt == (VT_BYREF | VT_I4))
            return arg->plVal;
        Slot &slot = NewSlot(Slot::Long);
        if (arg->vt == (VT_BYREF | VT_VARIANT))
            slot.variant = arg->pvarVal;
        VARIANT v;
        VariantInit(&v);
        if (slot.variant && (slot.variant->vt == VT_EMPTY))
            v.lVal = 0;
        else if (!Coerce(i, &v, VT_I4))
            return &slot.number;
        slot.number = slot.originalNumber = v.lVal;
        return &slot.number;
    }
    BSTR *TextRef(UINT i)
    {
        VARIANT *arg = At(i);
        if (arg->vt == (VT_BYREF | VT_BSTR))
            return arg->pbstrVal;
        if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal->vt == VT_BSTR)
            return &arg->pvarVal->bstrVal;
        Slot &slot = NewSlot(Slot::Text);
        if (arg->vt == (VT_BYREF | VT_VARIANT))
            slot.variant = arg->pvarVal;
        VARIANT v;
        VariantInit(&v);
        if (slot.variant && slot.variant->vt == VT_EMPTY)
            v.bstrVal = nullptr;
        else if (!Coerce(i, &v, VT_BSTR))
            return &slot.text;
        slot.text = slot.originalText = v.bstrVal;
        return &slot.text;
    }

private:
    struct Slot
    {
        enum Kind { Unused, Long, Text } kind = Unused;
        VARIANT *variant = nullptr; // the script variable to fill, if any
        LONG number = 0, originalNumber = 0;
        BSTR text = nullptr, originalText = nullptr;
    };

    VARIANT *At(UINT i) { return &params_->rgvarg[params_->cArgs - 1 - i]; }
    bool Coerce(UINT i, VARIANT *out, VARTYPE type)
    {
        HRESULT hr = VariantChangeType(out, At(i), 0, type);
        if (SUCCEEDED(hr))
            return true;
        if (SUCCEEDED(status_)) {
            status_ = DISP_E_TYPEMISMATCH;
            if (argErr_)
                *argErr_ = params_->cArgs - 1 - i;
        }
        return false;
    }
    Slot &NewSlot(Slot::Kind kind)
    {
        Slot &slot = slots_[used_++];
        slot.kind = kind;
        return slot;
    }

    DISPPARAMS *params_;
    UINT *argErr_;
    HRESULT status_ = S_OK;
    bool succeeded_ = false;
    std::array<Slot, 8> slots_{};
    size_t used_ = 0;
};

RovexControl::RovexControl()
{
    ModuleAddRef();
    tag_.engine().SetMessageHook([](const std::string &text) {
        const std::wstring wide = WideFromBytes(CP_UTF8, text);
        MessageBoxW(nullptr, wide.c_str(), nullptr, MB_OK);
    });
}

RovexControl::~RovexControl()
{
    InPlaceDeactivate();
    ReleaseAndClear(site_);
    ReleaseAndClear(oleAdvise_);
    ReleaseAndClear(viewSink_);
    ReleaseAndClear(typeInfo_);
    tag_.CloseCom();
    ModuleRelease();
}

// IUnknown

STDMETHODIMP RovexControl::QueryInterface(REFIID riid, void **object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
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
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) RovexControl::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) RovexControl::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

// IDispatch: names and type information from the type library; calls go to
// the members themselves so that script variables can be passed by reference.

STDMETHODIMP RovexControl::GetTypeInfoCount(UINT *count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP RovexControl::GetTypeInfo(UINT index, LCID, ITypeInfo **info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    if (!typeInfo_) {
        HRESULT hr = ModuleTypeInfo(IID_IRovexTag, &typeInfo_);
        if (FAILED(hr))
            return hr;
    }
    typeInfo_->AddRef();
    *info = typeInfo_;
    return S_OK;
}

STDMETHODIMP RovexControl::GetIDsOfNames(REFIID riid, LPOLESTR *names, UINT count, LCID lcid,
                                         DISPID *ids)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo *info = nullptr;
    HRESULT hr = GetTypeInfo(0, lcid, &info);
    if (FAILED(hr))
        return hr;
    hr = info->GetIDsOfNames(names, count, ids);
    info->Release();
    return hr;
}

STDMETHODIMP RovexControl::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS *params,
                                  VARIANT *result, EXCEPINFO *, UINT *argErr)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!params)
        return E_INVALIDARG;
    if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)))
        return DISP_E_MEMBERNOTFOUND;
    DispArgs args(params, argErr);
    LONG pVal = 0;
    HRESULT hr = DispatchMember(id, args, &pVal);
    if (FAILED(hr))
        return hr;
    args.SetSucceeded(pVal == 1);
    // Members with a result (all but CloseCom and Beep) return pVal.
    if (result && id != 2 && id != 7) {
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = pVal;
    }
    return S_OK;
}

HRESULT RovexControl::DispatchMember(DISPID id, DispArgs &a, LONG *pVal)
{
    // Parameter counts per member id (without pVal); -1: no such member.
    static const int kCounts[27] = {-1, 1, 0, 3, 1, -1, 3, 4, 1, 5, 8, -1, 7, 2,
                                    4,  2, 4, 6, 6, 4,  4, 4, 6, 7, 8, 6,  5};
    if (id < 1 || id > 26 || kCounts[id] < 0)
        return DISP_E_MEMBERNOTFOUND;
    HRESULT hr = a.Expect(static_cast<UINT>(kCounts[id]));
    if (FAILED(hr))
        return hr;
    // Every argument is read before the member runs, so a type mismatch
    // leaves the reader untouched.
    switch (id) {
    case 1: {
        LONG pno = a.Long(0);
        return FAILED(a.Status()) ? a.Status() : get_SetCom(pno, pVal);
    }
    case 2:
        return CloseCom();
    case 3: {
        LONG jh = a.Long(0);
        LONG *mode = a.LongRef(1), *block = a.LongRef(2);
        return FAILED(a.Status()) ? a.Status() : get_TestCom(jh, mode, block, pVal);
    }
    case 4: {
        LONG jh = a.Long(0);
        return FAILED(a.Status()) ? a.Status() : get_ClearReader(jh, pVal);
    }
    case 6: {
        LONG jh = a.Long(0), beepp = a.Long(1);
        BSTR *wdata = a.TextRef(2);
        return FAILED(a.Status()) ? a.Status() : get_Show(jh, beepp, wdata, pVal);
    }
    case 7: {
        LONG jh = a.Long(0), shch = a.Long(1), jg = a.Long(2), csh = a.Long(3);
        return FAILED(a.Status()) ? a.Status() : Beep(jh, shch, jg, csh);
    }
    case 8: {
        LONG jh = a.Long(0);
        return FAILED(a.Status()) ? a.Status() : get_SetAddress(jh, pVal);
    }
    case 9:
    case 26: {
        LONG jh = a.Long(0), closecard = a.Long(1);
        BSTR *data = a.TextRef(2), *hex = a.TextRef(3), *dec = a.TextRef(4);
        if (FAILED(a.Status()))
            return a.Status();
        return id == 9 ? get_ReadDefault(jh, closecard, data, hex, dec, pVal)
                       : get_ReadDefaultHan(jh, closecard, data, hex, dec, pVal);
    }
    case 10:
    case 24: {
        LONG jh = a.Long(0), block = a.Long(1);
        BSTR *pass = a.TextRef(2);
        LONG ab = a.Long(3), closeorno = a.Long(4);
        BSTR *data = a.TextRef(5), *hex = a.TextRef(6), *dec = a.TextRef(7);
        if (FAILED(a.Status()))
            return a.Status();
        return id == 10
                ? get_ReadSpecifyWithPass(jh, block, pass, ab, closeorno, data, hex, dec, pVal)
                : get_ReadSpecifyWithPassHan(jh, block, pass, ab, closeorno, data, hex, dec, pVal);
    }
    case 12:
    case 23: {
        LONG jh = a.Long(0);
        DOUBLE serial = a.Double(1);
        LONG block = a.Long(2);
        BSTR *pass = a.TextRef(3);
        LONG ab = a.Long(4);
        BSTR *data = a.TextRef(5);
        LONG closeorno = a.Long(6);
        if (FAILED(a.Status()))
            return a.Status();
        return id == 12
                ? get_WriteSpecifyWithPass(jh, serial, block, pass, ab, data, closeorno, pVal)
                : get_WriteSpecifyWithPassHan(jh, serial, block, pass, ab, data, closeorno, pVal);
    }
    case 13: {
        LONG jh = a.Long(0);
        LONG *mode = a.LongRef(1);
        return FAILED(a.Status()) ? a.Status() : get_CloseCard(jh, mode, pVal);
    }
    case 14: {
        LONG jh = a.Long(0);
        LONG *downorno = a.LongRef(1), *block = a.LongRef(2), *mode = a.LongRef(3);
        return FAILED(a.Status()) ? a.Status()
                                  : get_QueryMachineState(jh, downorno, block, mode, pVal);
    }
    case 15: {
        LONG jh = a.Long(0), iovalue = a.Long(1);
        return FAILED(a.Status()) ? a.Status() : get_Control4IO(jh, iovalue, pVal);
    }
    case 16: {
        LONG jh = a.Long(0), ab = a.Long(1), section = a.Long(2);
        BSTR *pass = a.TextRef(3);
        return FAILED(a.Status()) ? a.Status() : get_DownPass(jh, ab, section, pass, pVal);
    }
    case 17:
    case 25: {
        LONG jh = a.Long(0), block = a.Long(1), ab = a.Long(2), closeorno = a.Long(3);
        BSTR *hex = a.TextRef(4), *dec = a.TextRef(5), *data = a.TextRef(6);
        if (FAILED(a.Status()))
            return a.Status();
        return id == 17
                ? get_ReadSpecifyWithoutPass(jh, block, ab, closeorno, hex, dec, data, pVal)
                : get_ReadSpecifyWithoutPassHan(jh, block, ab, closeorno, hex, dec, data, pVal);
    }
    case 18:
    case 22: {
        LONG jh = a.Long(0);
        DOUBLE serial = a.Double(1);
        LONG block = a.Long(2), ab = a.Long(3);
        BSTR *data = a.TextRef(4);
        LONG closeorno = a.Long(5);
        if (FAILED(a.Status()))
            return a.Status();
        return id == 18
                ? get_WriteSpecifyWithoutPass(jh, serial, block, ab, data, closeorno, pVal)
                : get_WriteSpecifyWithoutPassHan(jh, serial, block, ab, data, closeorno, pVal);
    }
    case 19: {
        LONG jh = a.Long(0), mode = a.Long(1), block = a.Long(2);
        BSTR *pass = a.TextRef(3);
        return FAILED(a.Status()) ? a.Status() : get_DefaultSet(jh, mode, block, pass, pVal);
    }
    case 20:
    case 21: {
        LONG jh = a.Long(0);
        DOUBLE serial = a.Double(1);
        BSTR *data = a.TextRef(2);
        LONG closecard = a.Long(3);
        if (FAILED(a.Status()))
            return a.Status();
        return id == 20 ? get_WriteDefault(jh, serial, data, closecard, pVal)
                        : get_WriteDefaultHan(jh, serial, data, closecard, pVal);
    }
    }
    return DISP_E_MEMBERNOTFOUND;
}

// IRovexTag: pVal carries the outcome; the HRESULT is a COM error only when
// there is nowhere to put the outcome.

#define ROVEX_NEED_PVAL \
    if (!pVal) \
        return E_POINTER;

STDMETHODIMP RovexControl::get_SetCom(LONG pno, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.SetCom(pno);
    return S_OK;
}

STDMETHODIMP RovexControl::CloseCom()
{
    tag_.CloseCom();
    return S_OK;
}

STDMETHODIMP RovexControl::get_TestCom(LONG jh, LONG *mode, LONG *block, LONG *pVal)
{
    ROVEX_NEED_PVAL
    LongRef m(mode), b(block);
    *pVal = tag_.TestCom(jh, m.value, b.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_ClearReader(LONG jh, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.ClearReader(jh);
    return S_OK;
}

STDMETHODIMP RovexControl::get_Show(LONG jh, LONG beepp, BSTR *wdata, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.Show(jh, beepp, TextArg(wdata));
    return S_OK;
}

STDMETHODIMP RovexControl::Beep(LONG jh, LONG shch, LONG jg, LONG csh)
{
    tag_.Beep(jh, shch, jg, csh);
    return S_OK;
}

STDMETHODIMP RovexControl::get_SetAddress(LONG jh, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.SetAddress(jh);
    return S_OK;
}

STDMETHODIMP RovexControl::get_ReadDefault(LONG jh, LONG closecard, BSTR *data, BSTR *cardnohex,
                                           BSTR *cardnodec, LONG *pVal)
{
    ROVEX_NEED_PVAL
    TextRef d(data), hex(cardnohex), dec(cardnodec);
    *pVal = tag_.ReadDefault(jh, closecard, d.value, hex.value, dec.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_ReadSpecifyWithPass(LONG jh, LONG block, BSTR *pass, LONG ab,
                                                   LONG closeorno, BSTR *data, BSTR *cardnohex,
                                                   BSTR *cardnodec, LONG *pVal)
{
    ROVEX_NEED_PVAL
    TextRef d(data), hex(cardnohex), dec(cardnodec);
    *pVal = tag_.ReadSpecifyWithPass(jh, block, TextArg(pass), ab, closeorno, d.value, hex.value,
                                     dec.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_WriteSpecifyWithPass(LONG jh, DOUBLE cardnodec, LONG block,
                                                    BSTR *pass, LONG ab, BSTR *data, LONG closeorno,
                                                    LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.WriteSpecifyWithPass(jh, cardnodec, block, TextArg(pass), ab, TextArg(data),
                                      closeorno);
    return S_OK;
}

STDMETHODIMP RovexControl::get_CloseCard(LONG jh, LONG *mode, LONG *pVal)
{
    ROVEX_NEED_PVAL
    LongRef m(mode);
    *pVal = tag_.CloseCard(jh, m.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_QueryMachineState(LONG jh, LONG *downorno, LONG *block, LONG *mode,
                                                 LONG *pVal)
{
    ROVEX_NEED_PVAL
    LongRef d(downorno), b(block), m(mode);
    *pVal = tag_.QueryMachineState(jh, d.value, b.value, m.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_Control4IO(LONG jh, LONG iovalue, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.Control4IO(jh, iovalue);
    return S_OK;
}

STDMETHODIMP RovexControl::get_DownPass(LONG jh, LONG ab, LONG section, BSTR *pass, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.DownPass(jh, ab, section, TextArg(pass));
    return S_OK;
}

STDMETHODIMP RovexControl::get_ReadSpecifyWithoutPass(LONG jh, LONG block, LONG ab, LONG closeorno,
                                                      BSTR *cardnohex, BSTR *cardnodec, BSTR *rdata,
                                                      LONG *pVal)
{
    ROVEX_NEED_PVAL
    TextRef hex(cardnohex), dec(cardnodec), d(rdata);
    *pVal = tag_.ReadSpecifyWithoutPass(jh, block, ab, closeorno, hex.value, dec.value, d.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_WriteSpecifyWithoutPass(LONG jh, DOUBLE cardnodec, LONG block,
                                                       LONG ab, BSTR *data, LONG closeorno,
                                                       LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.WriteSpecifyWithoutPass(jh, cardnodec, block, ab, TextArg(data), closeorno);
    return S_OK;
}

STDMETHODIMP RovexControl::get_DefaultSet(LONG jh, LONG mode, LONG block, BSTR *pass, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.DefaultSet(jh, mode, block, TextArg(pass));
    return S_OK;
}

STDMETHODIMP RovexControl::get_WriteDefault(LONG jh, DOUBLE cardno, BSTR *data, LONG closecard,
                                            LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.WriteDefault(jh, cardno, TextArg(data), closecard);
    return S_OK;
}

STDMETHODIMP RovexControl::get_WriteDefaultHan(LONG jh, DOUBLE cardno, BSTR *data, LONG closecard,
                                               LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.WriteDefaultHan(jh, cardno, TextArg(data), closecard);
    return S_OK;
}

STDMETHODIMP RovexControl::get_WriteSpecifyWithoutPassHan(LONG jh, DOUBLE cardnodec, LONG block,
                                                          LONG ab, BSTR *data, LONG closeorno,
                                                          LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.WriteSpecifyWithoutPassHan(jh, cardnodec, block, ab, TextArg(data), closeorno);
    return S_OK;
}

STDMETHODIMP RovexControl::get_WriteSpecifyWithPassHan(LONG jh, DOUBLE cardnodec, LONG block,
                                                       BSTR *pass, LONG ab, BSTR *data,
                                                       LONG closeorno, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.WriteSpecifyWithPassHan(jh, cardnodec, block, TextArg(pass), ab, TextArg(data),
                                         closeorno);
    return S_OK;
}

STDMETHODIMP RovexControl::get_ReadSpecifyWithPassHan(LONG jh, LONG block, BSTR *pass, LONG ab,
                                                      LONG closeorno, BSTR *data, BSTR *cardnohex,
                                                      BSTR *cardnodec, LONG *pVal)
{
    ROVEX_NEED_PVAL
    TextRef d(data), hex(cardnohex), dec(cardnodec);
    *pVal = tag_.ReadSpecifyWithPassHan(jh, block, TextArg(pass), ab, closeorno, d.value, hex.value,
                                        dec.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_ReadSpecifyWithoutPassHan(LONG jh, LONG block, LONG ab,
                                                         LONG closeorno, BSTR *cardnohex,
                                                         BSTR *cardnodec, BSTR *rdata, LONG *pVal)
{
    ROVEX_NEED_PVAL
    TextRef hex(cardnohex), dec(cardnodec), d(rdata);
    *pVal = tag_.ReadSpecifyWithoutPassHan(jh, block, ab, closeorno, hex.value, dec.value, d.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_ReadDefaultHan(LONG jh, LONG closecard, BSTR *data, BSTR *cardnohex,
                                              BSTR *cardnodec, LONG *pVal)
{
    ROVEX_NEED_PVAL
    TextRef d(data), hex(cardnohex), dec(cardnodec);
    *pVal = tag_.ReadDefaultHan(jh, closecard, d.value, hex.value, dec.value);
    return S_OK;
}

#undef ROVEX_NEED_PVAL

// IOleObject

STDMETHODIMP RovexControl::SetClientSite(IOleClientSite *site)
{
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
    if (window_)
        return S_OK;
    IOleClientSite *client = site ? site : site_;
    if (!client)
        return E_UNEXPECTED;
    IOleInPlaceSite *inPlace = nullptr;
    if (FAILED(client->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void **>(&inPlace))))
        return E_NOINTERFACE;
    HWND parent = nullptr;
    if (!EnsureWindowClass() || inPlace->CanInPlaceActivate() != S_OK ||
        FAILED(inPlace->GetWindow(&parent))) {
        inPlace->Release();
        return E_FAIL;
    }
    inPlace->OnInPlaceActivate();
    RECT pos{}, clip{};
    IOleInPlaceFrame *frame = nullptr;
    IOleInPlaceUIWindow *doc = nullptr;
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    if (SUCCEEDED(inPlace->GetWindowContext(&frame, &doc, &pos, &clip, &frameInfo))) {
        ReleaseAndClear(frame);
        ReleaseAndClear(doc);
    }
    if (posRect)
        pos = *posRect;
    window_ = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                              pos.left, pos.top, pos.right - pos.left, pos.bottom - pos.top, parent,
                              nullptr, ModuleInstance(), nullptr);
    if (!window_) {
        inPlace->OnInPlaceDeactivate();
        inPlace->Release();
        return E_FAIL;
    }
    inPlaceSite_ = inPlace;
    return S_OK;
}

STDMETHODIMP RovexControl::EnumVerbs(IEnumOLEVERB **verbs)
{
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
    return window_ ? S_OK : E_FAIL;
}

STDMETHODIMP RovexControl::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP RovexControl::InPlaceDeactivate()
{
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

// IViewObject2

STDMETHODIMP RovexControl::Draw(DWORD aspect, LONG, void *, DVTARGETDEVICE *, HDC, HDC dc,
                                LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE *)(ULONG_PTR),
                                ULONG_PTR)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!dc || !bounds)
        return E_INVALIDARG;
    const RECT rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
    DrawControl(dc, rect);
    return S_OK;
}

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

// IDataObject

namespace {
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
    const RECT pixels{0, 0, MulDiv(extent_.cx, 96, 2540), MulDiv(extent_.cy, 96, 2540)};
    DrawControl(dc, pixels);
    HENHMETAFILE picture = CloseEnhMetaFile(dc);
    if (!picture)
        return E_OUTOFMEMORY;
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

STDMETHODIMP RovexControl::EnumFormatEtc(DWORD direction, IEnumFORMATETC **formats)
{
    if (direction != DATADIR_GET)
        return E_NOTIMPL;
    return OleRegEnumFormatEtc(CLSID_RovexTag, direction, formats);
}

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

// IProvideClassInfo2

STDMETHODIMP RovexControl::GetClassInfo(ITypeInfo **info)
{
    if (!info)
        return E_POINTER;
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
