// The addresses the viewer's channel buttons give the browser pane, and the other fixed
// addresses of the viewer. Plain concatenation: nothing is normalised.
#pragma once

#include "shared/text.h"

namespace viewer {

using vx::Text;

// The six channel buttons, in the window's order.
enum class Channel { k图形按钮1, k图形按钮9, k图形按钮2, k图形按钮3, k图形按钮8, k图形按钮10 };

struct ServerHosts {
  Text content;  // default port
  Text channel;
  Text banner;
  Text official;
  int channel_port = 81;
};

// The address a channel button sets: a local skin page (run directory + "/sk/...", mixed
// separators and all) or a page of the channel or content server.
Text channel_address(Channel channel, const Text& run_directory, const ServerHosts& hosts);

// The banner strip's page and the official site's home page.
Text banner_address(const ServerHosts& hosts);
Text official_site_address(const ServerHosts& hosts);

// A file of the run directory as a command line: run directory + "\" + name.
Text run_directory_file(const Text& run_directory, const Text& name);

}  // namespace viewer
