/*
 * Gives wrapper methods that take different record types one common call shape, so that a caller
 * can treat them as rows of a constant table. A caller picks an entry and passes its call the
 * wrapper and an untyped record; invokeWith restores the record's type from the method's own
 * signature and runs the method, which leaves its answer in that same record. The entry type and
 * invokeWith also serve the table of group, homing and cam externals, whose rows fall between the
 * ones here. The tables are compile-time constants and hold no state; the wrapper is handed in
 * with each call.
 */
#pragma once

// The externals of the motion kernel wrapper's jobs, axis settings, additive, gear and
// custom jobs, callback events, diagnostics and movement monitors, as the component's
// externals table lists them: the row in the table, the external's name, its signature
// hash, and the call of the wrapper method that takes its record.

#include "Cds/ZavudeVivuruFunctionWrapper.hpp"

#include <cstdint>
#include <type_traits>

namespace Cds {

// One entry, filled by position in both tables, so the order of the fields is part of the
// contract. The row and the signature hash have the same type: exchanging these two fields would
// still compile and would silently swap their values in every entry. The row must be read from the
// field and not taken from the place in the array, since the numbers have gaps: the third entry of
// the table below, at index 2, has row 4.
struct ZavudeVivuruWrapperExternal {
    // The row of the component's externals table.
    std::uint32_t row;
    // Points to a string literal, which lives as long as the program, so nobody frees it. Compare
    // it by its characters, not by its address. It is not derived from the method and may differ
    // from it: fc_axisgetmotioncomponentsvalues calls getmotioncomponentsvalues.
    const char* name;
    // A literal in each entry, which the compiler does not check against the method or its record.
    // Changing a record leaves the number as it was, so the two have to be kept in step by hand.
    std::uint32_t signatureHash;
    // Hands the PLC's record to the wrapper's method.
    void (*call)(ZavudeVivuruFunctionWrapper& wrapper, void* record) noexcept;
};

namespace ExternalsDetail {
// Has no body because it is named in decltype alone, where nothing is run. Matching a method's
// type against the parameter yields its record: for axismovementmonitorconnect, Record becomes
// tagfc_axismovementmonitorconnect_struct. The noexcept is part of the pattern, so a method that
// lacks it does not match and its table entry fails to compile. That upholds the noexcept promise
// of the entry's call.
template <typename Record>
Record* recordOf(void (ZavudeVivuruFunctionWrapper::*)(Record*) noexcept);
} // namespace ExternalsDetail

// Each method in a table gets its own instance of this function, and the instance's address is
// what the entry stores; the method is fixed at compile time, so the entry needs no further data.
// The cast from void* is unchecked: the record must really be the one this method takes, and
// handing it the record of another entry would compile and then read the wrong fields. A null
// record stays null through the cast and reaches the method as such. The record is neither copied
// nor freed here, so it stays the caller's and must outlive the call.
template <auto Method>
void invokeWith(ZavudeVivuruFunctionWrapper& wrapper, void* record) noexcept
{
    using Record = std::remove_pointer_t<decltype(ExternalsDetail::recordOf(Method))>;
    (wrapper.*Method)(static_cast<Record*>(record));
}

namespace ExternalsDetail {
using W = ZavudeVivuruFunctionWrapper;
} // namespace ExternalsDetail

// In the order of the component's table.
inline constexpr ZavudeVivuruWrapperExternal ZavudeVivuruJobAndMonitorExternals[] = {
    {1, "fc_startsuperimposingjob", 0x8304dc26, &invokeWith<&ExternalsDetail::W::startsuperimposingjob>},
    {2, "fc_startphasingjob", 0xae2592f3, &invokeWith<&ExternalsDetail::W::startphasingjob>},
    {4, "fc_startjob", 0x35604043, &invokeWith<&ExternalsDetail::W::startjob>},
    {5, "fc_startaxisreset", 0x61d11e2b, &invokeWith<&ExternalsDetail::W::startaxisreset>},
    {14, "fc_setaxistypemodulo", 0xd5a3c3ba, &invokeWith<&ExternalsDetail::W::setaxistypemodulo>},
    {15, "fc_setaxistypelinearwithoutlimits", 0x5072fa8d, &invokeWith<&ExternalsDetail::W::setaxistypelinearwithoutlimits>},
    {16, "fc_setaxistypelinearwithlimits", 0x1055185a, &invokeWith<&ExternalsDetail::W::setaxistypelinearwithlimits>},
    {18, "fc_setaxisishomed", 0xe9103872, &invokeWith<&ExternalsDetail::W::setaxisishomed>},
    {21, "fc_markjobfordeletion", 0x84225d90, &invokeWith<&ExternalsDetail::W::markjobfordeletion>},
    {22, "fc_isdeviceconnected", 0xc38d8fa5, &invokeWith<&ExternalsDetail::W::isdeviceconnected>},
    {27, "fc_getoperationmode", 0x449e7559, &invokeWith<&ExternalsDetail::W::getoperationmode>},
    {28, "fc_getnumofcreatedandnotyetdeletedjobs", 0x6e271d72, &invokeWith<&ExternalsDetail::W::getnumofcreatedandnotyetdeletedjobs>},
    {33, "fc_getmotionkernelbuildtag", 0xe6eb764b, &invokeWith<&ExternalsDetail::W::getmotionkernelbuildtag>},
    {35, "fc_getjobstate", 0x69cdf9df, &invokeWith<&ExternalsDetail::W::getjobstate>},
    {36, "fc_getjoberrorid", 0xb7616bf7, &invokeWith<&ExternalsDetail::W::getjoberrorid>},
    {39, "fc_getcovereddistance", 0x12a52b2f, &invokeWith<&ExternalsDetail::W::getcovereddistance>},
    {40, "fc_getconnecteddevice", 0x1274ec4b, &invokeWith<&ExternalsDetail::W::getconnecteddevice>},
    {41, "fc_getaxisstate", 0x39ab2d37, &invokeWith<&ExternalsDetail::W::getaxisstate>},
    {42, "fc_getaxisresetstate", 0xf17c2d4f, &invokeWith<&ExternalsDetail::W::getaxisresetstate>},
    {44, "fc_getaxispositivedirectionlimit", 0xa21440ec, &invokeWith<&ExternalsDetail::W::getaxispositivedirectionlimit>},
    {45, "fc_getaxisnegativedirectionlimit", 0x34db7784, &invokeWith<&ExternalsDetail::W::getaxisnegativedirectionlimit>},
    {46, "fc_getaxisismodulo", 0xe8da8a81, &invokeWith<&ExternalsDetail::W::getaxisismodulo>},
    {47, "fc_getaxisislimited", 0x13c49784, &invokeWith<&ExternalsDetail::W::getaxisislimited>},
    {48, "fc_getaxisishomed", 0xc5ff6885, &invokeWith<&ExternalsDetail::W::getaxisishomed>},
    {49, "fc_getaxiserror", 0xf5b6b026, &invokeWith<&ExternalsDetail::W::getaxiserror>},
    {50, "fc_getabsolutephaseshift", 0xec921cbd, &invokeWith<&ExternalsDetail::W::getabsolutephaseshift>},
    {54, "fc_createtorquecontroljob", 0x2358cd60, &invokeWith<&ExternalsDetail::W::createtorquecontroljob>},
    {55, "fc_createsuperimposingjob", 0x74f3e1ea, &invokeWith<&ExternalsDetail::W::createsuperimposingjob>},
    {56, "fc_createstopjob", 0xe35c549c, &invokeWith<&ExternalsDetail::W::createstopjob>},
    {58, "fc_createpositioningjob", 0xa530db76, &invokeWith<&ExternalsDetail::W::createpositioningjob>},
    {59, "fc_createphasingjob", 0x512b0e87, &invokeWith<&ExternalsDetail::W::createphasingjob>},
    {61, "fc_createmoveveljobwithdeceleration", 0xc53d8e2a, &invokeWith<&ExternalsDetail::W::createmoveveljobwithdeceleration>},
    {65, "fc_createhaltjob", 0x57125da6, &invokeWith<&ExternalsDetail::W::createhaltjob>},
    {66, "fc_creategearjobwithdeceleration", 0x45ed4d70, &invokeWith<&ExternalsDetail::W::creategearjobwithdeceleration>},
    {68, "fc_createcustomjob", 0xc8b6d089, &invokeWith<&ExternalsDetail::W::createcustomjob>},
    {72, "fc_createcallbackeventandid", 0xbfa880ec, &invokeWith<&ExternalsDetail::W::createcallbackeventandid>},
    {73, "fc_createadditivejob", 0xb4b1bb85, &invokeWith<&ExternalsDetail::W::createadditivejob>},
    {74, "fc_convertlinearpositiontocurrentlimittype", 0x3c6f7f24, &invokeWith<&ExternalsDetail::W::convertlinearpositiontocurrentlimittype>},
    {75, "fc_convertcurrentlimittypepositiontolinear", 0xebc7c0aa, &invokeWith<&ExternalsDetail::W::convertcurrentlimittypepositiontolinear>},
    {77, "fc_closeanddeletecallbackevent", 0x7f3ee7b8, &invokeWith<&ExternalsDetail::W::closeanddeletecallbackevent>},
    {79, "fc_axistriggerexternalerror", 0xf4ebff14, &invokeWith<&ExternalsDetail::W::axistriggerexternalerror>},
    {82, "fc_axismovementmonitorsetposition", 0x5603f558, &invokeWith<&ExternalsDetail::W::axismovementmonitorsetposition>},
    {83, "fc_axismovementmonitorisconnected", 0x62a32d69, &invokeWith<&ExternalsDetail::W::axismovementmonitorisconnected>},
    {84, "fc_axismovementmonitorgetvelocity", 0x89fc78d7, &invokeWith<&ExternalsDetail::W::axismovementmonitorgetvelocity>},
    {85, "fc_axismovementmonitorgetresult", 0x7b857306, &invokeWith<&ExternalsDetail::W::axismovementmonitorgetresult>},
    {86, "fc_axismovementmonitorgetposition", 0x5a4b84c3, &invokeWith<&ExternalsDetail::W::axismovementmonitorgetposition>},
    {87, "fc_axismovementmonitorgeterror", 0x885e1c42, &invokeWith<&ExternalsDetail::W::axismovementmonitorgeterror>},
    {88, "fc_axismovementmonitorgetacceleration", 0xe209c6fb, &invokeWith<&ExternalsDetail::W::axismovementmonitorgetacceleration>},
    {89, "fc_axismovementmonitordisconnect", 0xd87ce5e2, &invokeWith<&ExternalsDetail::W::axismovementmonitordisconnect>},
    {90, "fc_axismovementmonitordeletebyhandle", 0x261fdeb0, &invokeWith<&ExternalsDetail::W::axismovementmonitordeletebyhandle>},
    {91, "fc_axismovementmonitorcreate", 0xd7ab2407, &invokeWith<&ExternalsDetail::W::axismovementmonitorcreate>},
    {92, "fc_axismovementmonitorconnect", 0x3cd834f4, &invokeWith<&ExternalsDetail::W::axismovementmonitorconnect>},
    {95, "fc_axisgetmotioncomponentsvalues", 0x1ba34b16, &invokeWith<&ExternalsDetail::W::getmotioncomponentsvalues>},
    {96, "fc_axisgetmoduloperiod", 0x979cfa39, &invokeWith<&ExternalsDetail::W::axisgetmoduloperiod>},
};

} // namespace Cds
