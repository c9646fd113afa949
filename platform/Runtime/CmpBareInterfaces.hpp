#pragma once

// Runtime interfaces that the components import but never call: the component manager's
// own (ICM, ICMUtils) and two platform interfaces. They exist so that an import finds them.

class ICM {
public:
    virtual ~ICM() = default;
};

class ICMUtils {
public:
    virtual ~ICMUtils() = default;
};

class ISysCpuHandling {
public:
    virtual ~ISysCpuHandling() = default;
};

class ISysPlcPlatformQ519 {
public:
    virtual ~ISysPlcPlatformQ519() = default;
};
