// The members of IRovexTag: each runs its member of the method layer
// (readerctl/RovexTag.h), with the host's texts and numbers converted.
#include "readerctl/win/RovexControl.h"

#include "readerctl/NumberRef.h"
#include "readerctl/win/ComText.h"

namespace gb::rovex {

// IRovexTag: pVal carries the outcome; the HRESULT is a COM error only when
// there is nowhere to put the outcome.

#define ROVEX_NEED_PVAL \
    if (!pVal) \
        return E_POINTER;

// Each get member follows the same pattern. Its parameters before pVal are, in order, the
// arguments Invoke reads through Arg. The member layer's outcome is stored in *pVal, and Invoke
// counts only an outcome of 1 as success. Here pno goes to tag_.SetCom unchanged.
STDMETHODIMP RovexControl::get_SetCom(LONG pno, LONG *pVal)
{
    // A null pVal returns E_POINTER before tag_ is called, so the reader is never driven when
    // there is nowhere to report the outcome.
    ROVEX_NEED_PVAL
    *pVal = tag_.SetCom(pno);
    // S_OK is returned whatever the layer's outcome is. A failed reader operation reaches the
    // script only through *pVal, never as a COM error.
    return S_OK;
}

// This is a Do member with no pVal. Invoke therefore fills no result for it, and the HRESULT is
// always S_OK.
STDMETHODIMP RovexControl::CloseCom()
{
    tag_.CloseCom();
    return S_OK;
}

// mode and block are by-reference script variables. The layer receives the value fields of their
// NumberRef wrappers, not the raw pointers.
STDMETHODIMP RovexControl::get_TestCom(LONG jh, LONG *mode, LONG *block, LONG *pVal)
{
    ROVEX_NEED_PVAL
    NumberRef<LONG> m(mode), b(block);
    *pVal = tag_.TestCom(jh, m.value, b.value);
    return S_OK;
}

STDMETHODIMP RovexControl::get_ClearReader(LONG jh, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.ClearReader(jh);
    return S_OK;
}

// wdata is declared as a BSTR pointer, but here it is only an input. TextArg converts it before
// the call, and nothing is written back through it.
STDMETHODIMP RovexControl::get_Show(LONG jh, LONG beepp, BSTR *wdata, LONG *pVal)
{
    ROVEX_NEED_PVAL
    *pVal = tag_.Show(jh, beepp, TextArg(wdata));
    return S_OK;
}

// Like CloseCom, this member has no outcome. The four numbers go to the layer as they stand, and
// the HRESULT is always S_OK.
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

// The three outputs are wrapped in TextRef, and the layer receives their value fields. They are
// passed in the order data, hex card number, decimal card number.
STDMETHODIMP RovexControl::get_ReadDefault(LONG jh, LONG closecard, BSTR *data, BSTR *cardnohex,
                                           BSTR *cardnodec, LONG *pVal)
{
    ROVEX_NEED_PVAL
    TextRef d(data), hex(cardnohex), dec(cardnodec);
    *pVal = tag_.ReadDefault(jh, closecard, d.value, hex.value, dec.value);
    return S_OK;
}

// pass is an input converted by TextArg. data, cardnohex and cardnodec are outputs through
// TextRef, in that order, which matches ReadDefault but not ReadSpecifyWithoutPass.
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

// cardnodec is a DOUBLE, which Invoke reads with Arg<DOUBLE>. pass and data are both inputs
// converted by TextArg.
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
    NumberRef<LONG> m(mode);
    *pVal = tag_.CloseCard(jh, m.value);
    return S_OK;
}

// Three by-reference numbers are wrapped, and they are handed over in the order downorno, block,
// mode.
STDMETHODIMP RovexControl::get_QueryMachineState(LONG jh, LONG *downorno, LONG *block, LONG *mode,
                                                 LONG *pVal)
{
    ROVEX_NEED_PVAL
    NumberRef<LONG> d(downorno), b(block), m(mode);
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

// The output order here is cardnohex, cardnodec, rdata. The data text comes last, unlike the
// WithPass read where it comes first.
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

// This has the same parameters and conversions as get_WriteDefault, but it calls the layer's Han
// member. The other Han members below mirror their non-Han forms in the same way.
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

} // namespace gb::rovex
