// The licence record; see licencerecord.h.
#include "protocol/licencerecord.h"

namespace ostrel {

bool ForEachLicenceRecord(ByteView store, const std::function<bool(const LicenceRecordView&)>& each) {
  ByteReader r(store);
  r.u32();
  const std::uint32_t count = r.u32();
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) {
    LicenceRecordView v;
    v.offset = r.position();
    v.alert_flag = r.u8();
    v.swname = AsText(r.raw(r.u16()));
    v.installed = r.u32();
    v.licences = r.u32();
    v.alert_limit = r.u32();
    v.sysnames = AsText(r.raw(r.u32()));
    if (r.ok() && !each(v)) break;
  }
  return r.ok();
}

}  // namespace ostrel
