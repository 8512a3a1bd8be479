// IDispatch of RovexTag: names and type information come from the type
// library; calls go to the members of IRovexTag themselves, so that script
// variables can be passed by reference. Each member's parameters, and so
// the arguments a call must pass, are those of its declaration in the
// header widl generates from RovexLib.idl: no count is kept by hand.
#include "readerctl/win/DispArgs.h"
#include "readerctl/win/RovexControl.h"
#include "readerctl/win/RovexDispIds.h"

#include <tuple>
#include <utility>

namespace gb::rovex {

namespace {

// One parameter of a member, read from the call's arguments.
template<class T>
T Arg(DispArgs &args, UINT i);
template<>
LONG Arg<LONG>(DispArgs &args, UINT i)
{
    return args.Long(i);
}
template<>
DOUBLE Arg<DOUBLE>(DispArgs &args, UINT i)
{
    return args.Double(i);
}
template<>
LONG *Arg<LONG *>(DispArgs &args, UINT i)
{
    return args.LongRef(i);
}
template<>
BSTR *Arg<BSTR *>(DispArgs &args, UINT i)
{
    return args.TextRef(i);
}

template<class Method>
struct Signature;
template<class... Params>
struct Signature<HRESULT (STDMETHODCALLTYPE RovexControl::*)(Params...)>
{
    using Types = std::tuple<Params...>;
    static constexpr UINT kCount = sizeof...(Params);
};

// Reads the first parameters of METHOD (all but pVal for a get member)
// from the arguments, and calls it with them.
template<auto Method, bool HasResult, size_t... I>
HRESULT Call(RovexControl &control, DispArgs &args, LONG *pVal, std::index_sequence<I...>)
{
    using Types = typename Signature<decltype(Method)>::Types;
    // Every argument is read, in order, before the member runs, so a type
    // mismatch leaves the reader untouched.
    std::tuple<std::tuple_element_t<I, Types>...> values{
            Arg<std::tuple_element_t<I, Types>>(args, UINT(I))...};
    if (FAILED(args.Status()))
        return args.Status();
    if constexpr (HasResult)
        return (control.*Method)(std::get<I>(values)..., pVal);
    else
        return (control.*Method)(std::get<I>(values)...);
}

struct Member
{
    DISPID id;
    bool hasResult; // a get member: the outcome pVal is the call's result
    UINT count; // arguments, without pVal
    HRESULT (*call)(RovexControl &, DispArgs &, LONG *);
};

template<auto Method, bool HasResult>
constexpr Member Bind(DISPID id)
{
    constexpr UINT count = Signature<decltype(Method)>::kCount - (HasResult ? 1 : 0);
    return {id, HasResult, count, [](RovexControl &control, DispArgs &args, LONG *pVal) {
                return Call<Method, HasResult>(control, args, pVal,
                                               std::make_index_sequence<count>());
            }};
}
template<auto Method>
constexpr Member Get(DISPID id)
{
    return Bind<Method, true>(id);
}
template<auto Method>
constexpr Member Do(DISPID id)
{
    return Bind<Method, false>(id);
}

using C = RovexControl;
const Member kMembers[] = {
        Get<&C::get_SetCom>(DISPID_ROVEX_SETCOM),
        Do<&C::CloseCom>(DISPID_ROVEX_CLOSECOM),
        Get<&C::get_TestCom>(DISPID_ROVEX_TESTCOM),
        Get<&C::get_ClearReader>(DISPID_ROVEX_CLEARREADER),
        Get<&C::get_Show>(DISPID_ROVEX_SHOW),
        Do<&C::Beep>(DISPID_ROVEX_BEEP),
        Get<&C::get_SetAddress>(DISPID_ROVEX_SETADDRESS),
        Get<&C::get_ReadDefault>(DISPID_ROVEX_READDEFAULT),
        Get<&C::get_ReadSpecifyWithPass>(DISPID_ROVEX_READSPECIFYWITHPASS),
        Get<&C::get_WriteSpecifyWithPass>(DISPID_ROVEX_WRITESPECIFYWITHPASS),
        Get<&C::get_CloseCard>(DISPID_ROVEX_CLOSECARD),
        Get<&C::get_QueryMachineState>(DISPID_ROVEX_QUERYMACHINESTATE),
        Get<&C::get_Control4IO>(DISPID_ROVEX_CONTROL4IO),
        Get<&C::get_DownPass>(DISPID_ROVEX_DOWNPASS),
        Get<&C::get_ReadSpecifyWithoutPass>(DISPID_ROVEX_READSPECIFYWITHOUTPASS),
        Get<&C::get_WriteSpecifyWithoutPass>(DISPID_ROVEX_WRITESPECIFYWITHOUTPASS),
        Get<&C::get_DefaultSet>(DISPID_ROVEX_DEFAULTSET),
        Get<&C::get_WriteDefault>(DISPID_ROVEX_WRITEDEFAULT),
        Get<&C::get_WriteDefaultHan>(DISPID_ROVEX_WRITEDEFAULTHAN),
        Get<&C::get_WriteSpecifyWithoutPassHan>(DISPID_ROVEX_WRITESPECIFYWITHOUTPASSHAN),
        Get<&C::get_WriteSpecifyWithPassHan>(DISPID_ROVEX_WRITESPECIFYWITHPASSHAN),
        Get<&C::get_ReadSpecifyWithPassHan>(DISPID_ROVEX_READSPECIFYWITHPASSHAN),
        Get<&C::get_ReadSpecifyWithoutPassHan>(DISPID_ROVEX_READSPECIFYWITHOUTPASSHAN),
        Get<&C::get_ReadDefaultHan>(DISPID_ROVEX_READDEFAULTHAN),
};

const Member *FindMember(DISPID id)
{
    for (const Member &member : kMembers)
        if (member.id == id)
            return &member;
    return nullptr;
}

} // namespace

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
    const Member *member = FindMember(id);
    if (!member)
        return DISP_E_MEMBERNOTFOUND;
    DispArgs args(params, argErr);
    HRESULT hr = args.Expect(member->count);
    if (FAILED(hr))
        return hr;
    LONG pVal = 0;
    hr = member->call(*this, args, &pVal);
    if (FAILED(hr))
        return hr;
    args.SetSucceeded(pVal == 1);
    if (result && member->hasResult) {
        VariantInit(result);
        result->vt = VT_I4;
        result->lVal = pVal;
    }
    return S_OK;
}

} // namespace gb::rovex
