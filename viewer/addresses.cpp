/*
 * Builds the viewer's fixed addresses by joining the run directory, the server hosts and fixed
 * paths as text. Nothing is checked or normalised.
 */
#include "viewer/addresses.h"

namespace viewer {

Text channel_address(Channel channel, const Text& run_directory, const ServerHosts& hosts) {
  switch (channel) {
    case Channel::k图形按钮1: return run_directory + "/sk/mb.ht";
    // Two buttons share the channel server's /tv/ page, with its port written out. The content
    // server's pages use the default port.
    case Channel::k图形按钮9:
    case Channel::k图形按钮3: return "http://" + hosts.channel + ":" + vx::int_text(hosts.channel_port) + "/tv/";
    case Channel::k图形按钮2: return "http://" + hosts.content + "/cmp/";
    case Channel::k图形按钮8: return run_directory + "/sk/tv.vx";
    case Channel::k图形按钮10: return "http://" + hosts.content + "/ly/";
  }
  // A value outside the listed cases gives an empty address.
  return Text();
}

Text banner_address(const ServerHosts& hosts) { return "http://" + hosts.banner + "/ruanjian/468.htm"; }

Text official_site_address(const ServerHosts& hosts) { return "http://" + hosts.official + "/"; }

Text run_directory_file(const Text& run_directory, const Text& name) { return run_directory + "\\" + name; }

}  // namespace viewer
