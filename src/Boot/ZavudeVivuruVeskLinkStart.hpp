#pragma once

#include "ModuleStart/ModuleStart.hpp"

// The object the platform's module loader finds and starts.
class ZavudeVivuruVeskLinkStart : public ModuleStart {
public:
    static constexpr int Slot = 95;
    static constexpr std::uint32_t Version = 0x0502080E;
    static constexpr const char* Name = "ZavudeVivuruVeskLink";
    // The build's date and time as the compiler writes it; fixed so builds are reproducible.
    static constexpr const char* BuildDate = "Feb  6 2024 10:38:42";

    ZavudeVivuruVeskLinkStart() : ModuleStart(Slot, Version, Name, BuildDate) {}
    ~ZavudeVivuruVeskLinkStart() override = default;

    void* GetAddr() override { return this; }
    int Suspend() override { return 0; }
    void StartSupervision() override {}
    void StopSupervision() override {}
};

extern ZavudeVivuruVeskLinkStart myZavudeVivuruVeskLinkStart;

// The module's entry point for the loader.
extern "C" int main_ZavudeVivuruVeskLink();
