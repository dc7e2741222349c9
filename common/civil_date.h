// Calendar arithmetic on proleptic Gregorian dates: days since 1970-01-01 and
// back (H. Hinnant's civil-date algorithms).
#pragma once

#include <cstdint>

namespace vellamont {

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);

}  // namespace vellamont
