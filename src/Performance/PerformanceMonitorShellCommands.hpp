#pragma once

// The performance monitor's commands for the VxWorks shell. They work on the process-wide
// monitor of PerformanceMonitorFactory and do nothing (returning 0) before it has been
// created. Recording is armed in two steps: pmEnable, then pmStart or pmStartOn;
// pmStartcollecting and pmStopcollecting bypass the enabled flag. A failure is printed as
// its text and answered with -1; nothing leaves a command.

extern "C" {

// The buffer's state, whether the monitor is enabled, whether time stamps are collected
// and whether it is recording.
int pmStatus();
int pmEnable();
int pmDisable();
// When enabled: start or stop recording. Then the status.
int pmStart();
int pmStop();
// When enabled: recording starts (stops) at the first event of the kind whose five
// arguments equal a1 .. a5, in any cycle. Then the status.
int pmStartOn(unsigned int kind, unsigned int a1, unsigned int a2, unsigned int a3, unsigned int a4,
              unsigned int a5);
int pmStopOn(unsigned int kind, unsigned int a1, unsigned int a2, unsigned int a3, unsigned int a4,
             unsigned int a5);
int pmStartcollecting();
int pmStopcollecting();
int pmEnableTimeStamp(int flag);
int pmCollecttimestamps(int flag);
// Set: keep the newest records (ring buffer); clear: keep the oldest.
int pmBufferOverwrite(int flag);
int pmAllowoverwrite(int flag);
int pmIscollecting();
int pmIscollecttimestampenabled();
int pmIsoverrun();
int pmIsoverwriteallowed();
// The first n records; 0: all.
int pmPrintRaw(unsigned int n);
int pmPrintShort();
// One line per Sercos cycle from .. to; from and to both 0: all cycles.
int pmPrintTimingMotion(unsigned int from, unsigned int to);
int pmPrintTimingDevice(unsigned int from, unsigned int to);
// axis: the mapped axis number; all three 0: every axis over all cycles.
int pmPrintTimingAxis(int axis, unsigned int from, unsigned int to);
int pmPrintTimingUser(unsigned int from, unsigned int to);
}
