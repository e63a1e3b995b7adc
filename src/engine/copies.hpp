// Copies of the records commands keep beside documents. Owned parts are duplicated; pixel tiles, kept
// file bytes, profiles and lookup tables are shared by reference count, so a copy costs structure,
// never pixels. Nothing is renumbered: ids, order and optional parts come along unchanged.
#pragma once

#include <nlohmann/json.hpp>

#include "doc/clone.hpp"
#include "doc/document.hpp"
#include "engine/history.hpp"

namespace qv::engine {

// The copy constructors of the document records already share exactly what is immutable (tiles, byte
// blocks, profiles); these name the operation where commands take it.
inline doc::Document clone_document(const doc::Document& document) { return document; }
inline doc::Layer clone_layer(const doc::Layer& layer) { return doc::clone_layer(layer); }
inline doc::Channel clone_channel(const doc::Channel& channel) { return channel; }
inline doc::Pattern clone_pattern(const doc::Pattern& pattern) { return pattern; }
inline raster::Surface clone_surface(const raster::Surface& surface) { return surface; }
inline nlohmann::json clone_json_value(const nlohmann::json& value) { return value; }

// An entry shares its snapshot and copies its label and selection; the cached tile list goes along
// since it describes the same snapshot.
inline HistoryEntry clone_history_entry(const HistoryEntry& entry) { return entry; }
inline History clone_history(const History& history) { return history; }

}  // namespace qv::engine
