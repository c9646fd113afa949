#pragma once

// The externals of the motion kernel wrapper's multi-axis groups and channels, homing
// jobs, cam jobs and cam evaluations, as the component's externals table lists them: the
// row in the table, the external's name, its signature hash, and the call of the wrapper
// method that takes its record.

#include "Cds/ZavudeVivuruJobAndMonitorExternals.hpp"

namespace Cds {

// In the order of the component's table.
inline constexpr ZavudeVivuruWrapperExternal ZavudeVivuruGroupHomingAndCamExternals[] = {
    {0, "fc_triggererrorstoponslavechannel", 0x18443892, &invokeWith<&ExternalsDetail::W::triggererrorstoponslavechannel>},
    {3, "fc_startmultiaxisgroup", 0x2c8a9669, &invokeWith<&ExternalsDetail::W::startmultiaxisgroup>},
    {6, "fc_setreferenceswitchforhoming", 0xc2243c33, &invokeWith<&ExternalsDetail::W::setreferenceswitchforhoming>},
    {7, "fc_setpositiononslavechannel", 0x9e8f4789, &invokeWith<&ExternalsDetail::W::setpositiononslavechannel>},
    {9, "fc_setmovementvaluesonslavechannel", 0x5b976536, &invokeWith<&ExternalsDetail::W::setmovementvaluesofslavechannel>},
    {10, "fc_setmasterchannelposition", 0x4c3bd2e0, &invokeWith<&ExternalsDetail::W::setmasterchannelposition>},
    {11, "fc_setcaptureinprogressforhomingtouchprobe", 0x40619036, &invokeWith<&ExternalsDetail::W::setcaptureinprogressforhomingtouchprobe>},
    {12, "fc_setcapturedpositionforhomingtouchprobe", 0x873c03cd, &invokeWith<&ExternalsDetail::W::setcapturedpositionforhomingtouchprobe>},
    {13, "fc_setcaptureabortedexternallyforhomingtouchprobe", 0xe8f447a5, &invokeWith<&ExternalsDetail::W::setcaptureabortedexternallyforhomingtouchprobe>},
    {19, "fc_resetmultiaxisgroup", 0xb7ca5ccc, &invokeWith<&ExternalsDetail::W::resetmultiaxisgroup>},
    {23, "fc_haltmultiaxisgroup", 0xe40c8eae, &invokeWith<&ExternalsDetail::W::haltmultiaxisgroup>},
    {24, "fc_getslavemovementfromgivenmasterinterpolatedcam", 0xa5b9595f, &invokeWith<&ExternalsDetail::W::getslavemovementfromgivenmasterinterpolatedcam>},
    {25, "fc_getslavemovementfromgivenmasterformulticam", 0x24010ae9, &invokeWith<&ExternalsDetail::W::getslavemovementfromgivenmasterformulticam>},
    {26, "fc_getremainingrampintime", 0x5329cef5, &invokeWith<&ExternalsDetail::W::getremainingrampintime>},
    {29, "fc_getmultiaxisgroupstate", 0xdd80a9ab, &invokeWith<&ExternalsDetail::W::getmultiaxisgroupstate>},
    {30, "fc_getmultiaxisgroupresult", 0x356cd1ea, &invokeWith<&ExternalsDetail::W::getmultiaxisgroupresult>},
    {31, "fc_getmovementvaluesofslavechannel", 0x07007dd9, &invokeWith<&ExternalsDetail::W::getmovementvaluesofslavechannel>},
    {32, "fc_getmovementvaluesofmasterchannel", 0x9e92bfc0, &invokeWith<&ExternalsDetail::W::getmovementvaluesofmasterchannel>},
    {37, "fc_getismasterchanneldatavalid", 0x249d06de, &invokeWith<&ExternalsDetail::W::ismasterchanneldatavalid>},
    {38, "fc_getendofprofile", 0xcb6ea5cd, &invokeWith<&ExternalsDetail::W::getendofprofile>},
    {51, "fc_evaluateinterpolatedcamviaalgorithm", 0x24712c36, &invokeWith<&ExternalsDetail::W::evaluateinterpolatedcamviaalgorithm>},
    {52, "fc_emergencystopmultiaxisgroup", 0x71e31189, &invokeWith<&ExternalsDetail::W::emergencystopmultiaxisgroup>},
    {53, "fc_deletemultiaxisgroup", 0x55e65cbb, &invokeWith<&ExternalsDetail::W::deletemultiaxisgroup>},
    {57, "fc_createslavechannel", 0xf79b83dd, &invokeWith<&ExternalsDetail::W::createslavechannel>},
    {60, "fc_createmultiaxisgroup", 0x51cc4e70, &invokeWith<&ExternalsDetail::W::createmultiaxisgroup>},
    {62, "fc_createmasterchannel", 0x23239854, &invokeWith<&ExternalsDetail::W::createmasterchannel>},
    {63, "fc_createinterpolatedcamjobwithscalingandoffset", 0xb0fd12de, &invokeWith<&ExternalsDetail::W::createinterpolatedcamjobwithscalingandoffset>},
    {64, "fc_createhomingtorquejob", 0x5735fcb8, &invokeWith<&ExternalsDetail::W::createhomingtorquejob>},
    {67, "fc_createdrivebasedhomingjob", 0xc25f2fd8, &invokeWith<&ExternalsDetail::W::createdrivebasedhomingjob>},
    {69, "fc_createcontrollerbasedhomingtouchprobejob", 0x4f33d130, &invokeWith<&ExternalsDetail::W::createcontrollerbasedhomingtouchprobejob>},
    {70, "fc_createcontrollerbasedhomingdigitalinputjob", 0x19a8ac32, &invokeWith<&ExternalsDetail::W::createcontrollerbasedhomingdigitalinputjob>},
    {71, "fc_createcamjobwithscalingandoffset", 0x1c37ed1f, &invokeWith<&ExternalsDetail::W::createcamjobwithscalingandoffset>},
    {78, "fc_calculateandreturncambounds", 0x36ab27b0, &invokeWith<&ExternalsDetail::W::calculateandreturncambounds>},
};

} // namespace Cds
