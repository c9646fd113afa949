#pragma once

// The NAT rule calls of the controller's network stack. On this host the rules are only
// checked, recorded and shown: nothing touches this machine's network.
//
// A rule reads "rdr <interface> <address> port <port> -> <address> port <port> <tcp|udp>"
// with one blank between the words, dotted addresses and ports 1 to 65535.

// 0 when the rule was added; -1 for a rule that is not of that form, for a rule already
// installed, or when the stand-in was told to fail.
int ipnet_nat_add_rule(char* rule);
// 0 when the rule was removed; -1 for a rule that is not installed.
int ipnet_nat_remove_rule(char* rule);
// Prints the installed rules, one a line, on the standard output; returns their count.
int ipnet_nat_show_rules();
