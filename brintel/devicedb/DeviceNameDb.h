// The program's built-in table of supported devices: fixed lists of vendor and product id pairs
// by device group and by edition firm, and the smaller lists the enumeration, the hot-plug code
// and the device bag filter with. The ids come from the system's device table
// (tolvex/devicedb/DralDeviceIds.h); the lists are this program's own, older selection.
#pragma once

#include "tolvex/devicedb/DralDeviceIds.h"
#include "tolvex/devicedb/DralDeviceTypes.h"

#include <cstddef>

struct DeviceNameDbList {
    const DralDeviceId* rows;
    std::size_t count;

    const DralDeviceId* begin() const { return rows; }
    const DralDeviceId* end() const { return rows + count; }
    bool contains(int vid, int pid) const;
};

class DeviceNameDb {
public:
    // Whether the pair is in the list of that group (groups 1 to 5); false for groups without a
    // list.
    static bool isDeviceVidPid(DralDevGroup group, int vid, int pid);
    // Whether the pair is in the list of that edition firm (firms 1 to 3); false otherwise.
    static bool isCompnanyDeviceVidPid(DralCompany company, int vid, int pid);

    // The lists themselves (an empty list for a group or firm without one).
    static DeviceNameDbList groupList(DralDevGroup group);
    static DeviceNameDbList companyList(DralCompany company);

    // The seven pairs of group 4 that the device bag lists.
    static DeviceNameDbList interestingDevices();
    // The fifteen pairs of groups 3 and 4 that the hot-plug code watches.
    static DeviceNameDbList hotPlugDevices();
    // The 34 rows of the enumerator's default table.
    static DeviceNameDbList defaultEnumTable();

    // The models with reduced capabilities (the command set's capability table): those of
    // libMorvane's command set (morvane/commands/CommandSetModels.h), except that the
    // vendor-form model counts under the maker's vendor id only. HDMI audio only: that model and
    // one model of another edition firm; SDI: the maker's SDI model.
    static bool isHdmiAudioOnlyModel(int vid, int pid);
    static bool isSdiModel(int vid, int pid);
};
