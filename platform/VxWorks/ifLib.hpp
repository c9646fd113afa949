#pragma once

// The network interface calls of the controller's OS. On this host they answer from an
// interface table of the stand-in ("gem0" 192.168.1.10/24 and "pli0" 172.20.0.1/24 by
// default) that tests change; nothing touches this machine's network.

// Copies the interface's address as dotted text (at most 16 characters and the
// terminating zero) into the caller's buffer: OK, or ERROR for an unknown interface.
int ifAddrGet(char* interfaceName, char* interfaceAddress);
// The interface's netmask as a number (first dotted component in the most significant
// byte): OK, or ERROR for an unknown interface.
int ifMaskGet(char* interfaceName, int* netMask);

// The shell's interface configuration over the same table, its arguments as one text:
// none (or only blanks) prints every interface, "<name>" prints that one, "<name>
// <address>" and "<name> <address> netmask <mask>" (mask dotted or as 0x number) change
// it. OK, or ERROR for an unknown interface or arguments it cannot read (nothing changes).
int ifconfig(const char* arguments);
