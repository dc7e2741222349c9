// Czech words for each outcome of an archive check.
#include "backup/archive_check_text.h"

#include "resources/texts.h"

namespace vellamont {

std::string ArchiveCheckText(ArchiveDamage damage) {
    const std::string damaged = kTxtCheckDamaged;
    switch (damage) {
        case ArchiveDamage::None: return kTxtCheckGood;
        case ArchiveDamage::WrongPassword: return kTxtCheckWrongPassword;
        case ArchiveDamage::Cut: return damaged + kTxtCheckCut;
        case ArchiveDamage::HeadersDisagree: return damaged + kTxtCheckHeaders;
        case ArchiveDamage::BadData: return damaged + kTxtCheckBadData;
        case ArchiveDamage::BadCrc: return damaged + kTxtCheckBadCrc;
        case ArchiveDamage::BadAuthCode: return damaged + kTxtCheckBadAuthCode;
        case ArchiveDamage::Unsupported: return kTxtCheckUnsupported;
        case ArchiveDamage::Unreadable: return kTxtCheckUnreadable;
        case ArchiveDamage::Cancelled: return kTxtCheckCancelled;
        case ArchiveDamage::NotABackup: return kTxtCheckNotBackup;
        case ArchiveDamage::PlainEntry: return kTxtCheckPlainEntry;
        case ArchiveDamage::TooManyEntries: return kTxtCheckTooManyEntries;
        case ArchiveDamage::Changed: return damaged + kTxtCheckChanged;
    }
    return kTxtCheckUnsupported;
}

}  // namespace vellamont
