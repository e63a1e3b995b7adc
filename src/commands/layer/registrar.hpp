// The layer family's catalogue entries: its rows of the core table: creation, duplication and deletion,
// properties, order, clipping, layer masks, merge and flatten.
#pragma once

#include <vector>

#include "engine/catalogue.hpp"

namespace qv::commands {

// In their catalogue order; the assembly places each row by its id.
std::vector<engine::CommandSpec> layer_core_rows();

// The commands that act on several layers at once: selecting, finding, aligning, distributing,
// linking, merging, grouping, reversing, locking and renaming.
std::vector<engine::CommandSpec> layer_multi_command_specs();

// Stepping the active layer or the selection over the Layers panel's rows from the keyboard.
std::vector<engine::CommandSpec> layer_nav_command_specs();

// Opening and closing layer groups (a view change, outside the history).
std::vector<engine::CommandSpec> layer_expand_command_specs();

// Stamp Visible, then Stamp Down.
std::vector<engine::CommandSpec> stamp_command_specs();

// Opening and closing the effects lists under layers (a view change, outside the history).
std::vector<engine::CommandSpec> effects_expand_command_specs();

// Putting one layer effect at a time on a layer, and clearing its style.
std::vector<engine::CommandSpec> layer_style_command_specs();

// The Layer menu's own group (masks, matting, smart objects, styles, export): the rows built so far.
std::vector<engine::CommandSpec> layer_menu_command_specs();

// The smart-object commands: conversion, copies, contents, links and updates of linked contents.
std::vector<engine::CommandSpec> smart_object_command_specs();

}  // namespace qv::commands
