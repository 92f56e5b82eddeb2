#pragma once

// The connection's defaults, in seconds, when the workstation sets none:
// the data module's, and also for whoever must reckon with a connection made
// without them (a save's deadline). Shows nothing and links nothing.
struct ConnectionDefaults {
    static constexpr int kConnectTimeout = 15;
    static constexpr int kRequestTimeout = 5;
};
