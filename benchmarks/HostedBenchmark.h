// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <map>
#include <string>

/** Registers processBlock through the built VST3 and LV2 bundles and the .clap, as hosts load them. */
void registerHostedBenchmarks();

/** Prints the LV2's and the CLAP's cost against the VST3's from the ns per sample of every run. */
void printHostedRatios (const std::map<std::string, double>& nsPerSample);
