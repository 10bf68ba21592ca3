/*
 * Keeps a table of experience ranges with a user count for each, and estimates what percentage of
 * users a given experience reaches. Sections arrive through ClearSections and AddSection or from
 * the data file. UpdatePercent walks them in stored order, so they must be added from the lowest
 * range to the highest; nothing here sorts them. The running total_ is the divisor and has to
 * change together with sections_, under the store's lock.
 */
#include "stores/cdn_section_data_impl.h"

#include "stores/record_items.h"
#include "support/share_data.h"

namespace tolvid {

TOLVID_DEFINE_STORE_MANAGER(CSectionDataMgr)

namespace {

// Sums wrap as the 32-bit counters of the table do.
int32_t Add(int32_t a, int32_t b) {
  // Added as unsigned because signed overflow is undefined: INT32_MAX plus 1 comes out as
  // INT32_MIN.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// To int truncating toward zero, saturated where the value does not fit.
int32_t Truncate(double value) {
  // Only NaN differs from itself, and it becomes 0. This and the range tests must come before the
  // cast, which is undefined for values an int cannot hold.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

std::u16string CCDNSectionDataImpl::GetFilePath() { return GetDataFilePath(u"VekDataSv1.dat"); }

void CCDNSectionDataImpl::Serialize(CSerializeArchive& archive) {
  std::lock_guard<CJXMutex> guard(*this);
  CCDNData::Serialize(archive);
  if (!archive.loading()) {
    archive.PutInt(static_cast<int32_t>(sections_.size()));
    for (const PercentSection& s : sections_) {
      archive.PutInt(s.low);
      archive.PutInt(s.high);
      archive.PutInt(s.count);
    }
    items::PutEmptyTexts(archive, 4);
    items::PutZeros(archive, 4);
    return;
  }
  const int32_t count = archive.GetInt();
  int32_t sum = 0;
  if (!archive.error() && count > 0) {
    sections_.clear();
    for (int32_t i = 0; i < count && items::More(archive); ++i) {
      PercentSection s;
      s.low = archive.GetInt();
      s.high = archive.GetInt();
      s.count = archive.GetInt();
      sum = Add(sum, s.count);
      sections_.push_back(s);
    }
  }
  items::SkipTexts(archive, 4);
  items::SkipInts(archive, 4);
  // The total is not stored in the file; it is rebuilt from the counts just read.
  total_ = sum;
}

void CCDNSectionDataImpl::ClearSections() {
  std::lock_guard<CJXMutex> guard(*this);
  total_ = 0;
  sections_.clear();
}

void CCDNSectionDataImpl::AddSection(const PercentSection& section) {
  std::lock_guard<CJXMutex> guard(*this);
  total_ = Add(total_, section.count);
  sections_.push_back(section);
}

int32_t CCDNSectionDataImpl::Save() { return CSectionDataMgr::GetInstance().Save(key()); }

int32_t CCDNSectionDataImpl::total() {
  std::lock_guard<CJXMutex> guard(*this);
  return total_;
}

float CCDNSectionDataImpl::UpdatePercent(int32_t exp) {
  std::lock_guard<CJXMutex> guard(*this);
  int32_t sum = 0;
  for (const PercentSection& s : sections_) {
    // A range excludes its low end and includes its high end, so a shared boundary belongs to the
    // lower section. With 50 users in 0 to 100 and 50 in 100 to 200, an exp of 150 takes the first
    // 50 whole and half of the second, 25. That is 75 of 100, so 75.0 is returned and "percent"
    // becomes 7500.
    if (s.low < exp && exp <= s.high) {
      if (exp == s.high) {
        sum = Add(sum, s.count);
      } else {
        // low < exp < high, so the width is positive; it is taken in 64
        // bits so that no 32-bit difference overflows.
        const float width = static_cast<float>(int64_t{s.high} - s.low);
        const float rate = static_cast<float>(s.count) / width;
        const float part = rate * static_cast<float>(int64_t{exp} - s.low);
        sum = Add(sum, Truncate(part));
      }
      break;
    }
    sum = Add(sum, s.count);
  }
  float percent = 2.0f;
  // An empty table has a total of 0, so this test also prevents a division by zero and leaves the
  // floor of 2.0.
  if (total_ > 0) {
    const float p = static_cast<float>(static_cast<double>(sum) / total_ * 100);
    if (p < 2.0f) {
      percent = 2.0f;
    } else if (p < 100.0f) {
      percent = p;
    } else {
      // With a first range starting at 0, an exp of 0 lies in no section, so the walk adds up
      // every count and arrives here at 100. The test on exp gives such a user the floor instead
      // of the top value.
      percent = exp != 0 ? 99.99f : 2.0f;
    }
  }
  // The product is taken in double precision, so 99.99 (single) gives 9998.
  SetIntProperty(key(), u"percent", Truncate(static_cast<double>(percent) * 100.0));
  return percent;
}

}  // namespace tolvid
