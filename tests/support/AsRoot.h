// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Tests that need root: they give files to other users, or run the renderer as one.

namespace osmira::test
{
/** Whether a test that needs root goes on in this process, which it does when it is root.
    An ordinary user's test runs once more, alone, as root through sudo when sudo lets this
    user in without a password, and that run's outcome is this test's; without either, the
    test is skipped and says why. Such a test starts with
    `if (! osmira::test::goesOnAsRoot()) return;`. */
bool goesOnAsRoot();
} // namespace osmira::test
