/*
 * Defines the global start object and forwards the C entry point to its ProcessMain.
 */
#include "Boot/ZavudeVivuruVeskLinkStart.hpp"

ZavudeVivuruVeskLinkStart myZavudeVivuruVeskLinkStart;

extern "C" int main_ZavudeVivuruVeskLink() { return myZavudeVivuruVeskLinkStart.ProcessMain(); }
