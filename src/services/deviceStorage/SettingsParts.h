#pragma once

// The settings record as the device store keeps it: in ordered parts whose
// concatenation is exactly the record's JSON text, so that a decision writes
// the entries it adds and the statuses it changes, never the whole record.
//
// Parts, by name (bytes, compared as bytes):
//   00                      the record's opening, up to its list of services
//   01 <s> 00               service s's opening (with the comma before it)
//   01 <s> 01 <i>           entry i of service s's history (with its comma)
//   01 <s> 02               service s's closing: its id, processor and status
//   02                      the record's closing
//   03 <stamp>              empty; left by an earlier version of this store
// <s> and <i> are 32-bit big-endian positions.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/Storage.h"
#include "services/deviceStorage/StorageSettings.h"

namespace vardenix::services::deviceStorage::settingsParts {

using Parts = sdk::Storage::Parts;
using PartChange = sdk::Storage::PartChange;

// The names of service `service`'s entry `entry` and of its closing.
std::string entryPart(std::size_t service, std::size_t entry);
std::string closingPart(std::size_t service);

// Every part of `record`, each service id once (see dropRepeatedServices).
Parts layOut(const StorageSettings& record);

// The name of the stamp part of a writer's `count`-th write, as an earlier
// version of this store named its writes, and the stamp `parts` holds (""
// when none). Such a stamp is read and ignored; a write that changes the
// record removes it (see dropStamp).
std::string stampPart(std::string_view writer, std::uint64_t count);
std::string stampOf(const Parts& parts);

// Adds the change under `key` that removes the stamp `parts` holds, if any:
// an earlier version of this store takes the record for the one it wrote
// while its stamp stands.
void dropStamp(const std::string& key, const Parts* parts, std::vector<PartChange>& out);

// Whether `parts` are the parts of `record`, leaving a stamp aside.
bool holds(const Parts& parts, const StorageSettings& record);

// Whether `next` is `laid` with entries added at the ends of histories and
// statuses changed, and nothing else.
bool onlyAppends(const StorageSettings& laid, const StorageSettings& next);

// The changes under `key` that make the parts of `laid` those of `next`,
// when onlyAppends(laid, next).
void appendChanges(const std::string& key, const StorageSettings& laid, const StorageSettings& next,
                   std::vector<PartChange>& out);

// Whether `parts` are laid out as layOut lays a record out: the record's
// opening and closing, services at positions 0, 1, ... each opened and
// closed, its entries at positions 0, 1, ..., at most one stamp and no other
// part. A gap (a lost entry) is no shorter history: it is a record that
// cannot be read.
bool wellLaidOut(const Parts& parts);

// The changes under `key` that make `stored` (null: none) into `wanted`,
// leaving the stamp as it is.
void diffChanges(const std::string& key, const Parts* stored, Parts wanted, std::vector<PartChange>& out);

}  // namespace vardenix::services::deviceStorage::settingsParts
