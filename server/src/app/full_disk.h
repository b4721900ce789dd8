#pragma once

#include "http/router.h"
#include "store/space_reserve.h"

namespace keelory::server {

// Deletes keep working when the disk holding the data folder is full, since
// they are how the user makes room: each delete route gets the room `reserve`
// keeps aside when the disk is nearly full (and, should the delete still find
// none, gets it at once and runs once more: a delete refused for want of room
// wrote nothing), and the room is put aside again once the disk has plenty.
// Other writes on a full disk answer 507 (DiskFull) and write nothing.
void keep_deletes_working(Router& router, SpaceReserve& reserve);

}  // namespace keelory::server
