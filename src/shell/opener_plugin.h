#pragma once

#include "commands.h"

namespace keelory_shell {

// The URL opener: opens http, https, mailto and tel addresses with the system's
// default handler and reveals items in the file manager. Its default set,
// "opener:default", grants both. With `link_interception` the page script
// that hands qualifying link clicks to it is added to every page.
Plugin opener_plugin(bool link_interception);

}  // namespace keelory_shell
