// Control ids and layouts of the settings dialog (TSetForm) and the password
// dialog (TPasForm).
#pragma once

#include "platform/win32/forms.h"

namespace vellamont {

enum SetFormControl {
    kSetPanel2 = kFirstControlId,
    kSetBotPan,
    kSetDomGrp,
    kSetLabel6,
    kSetUsrEdt,
    kSetLabel7,
    kSetPasEdt,
    kSetLabel1,
    kSetPerBox,
    kSetRunBox,
    kSetZobBox,
    kSetPryBox,
    kSetPrxGrp,
    kSetPrxBox,
    kSetLabel2,
    kSetSrvEdt,
    kSetLabel5,
    kSetPorEdt,
    kSetLabel3,
    kSetNamEdt,
    kSetLabel4,
    kSetHesEdt,
    kSetOkBtn,
    kSetCaBtn,
};

enum PasFormControl {
    kPasLabel1 = kFirstControlId,
    kPasLabel7,
    kPasPasEdt,
    kPasOkBtn,
    kPasCaBtn,
};

extern const FormSpec kSetFormLayout;
extern const FormSpec kPasFormLayout;

}  // namespace vellamont
