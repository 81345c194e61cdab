package com.halvex.zelmox.ep.snapshot;

import com.halvex.zelmox.ep.providers.QZRNetworkInterface;
import java.io.PrintStream;

/** The network interfaces: type, state and traffic counters since the interface came up. */
public final class NetworkSection implements Section {
    @Override
    public String title() {
        return "Network interfaces";
    }

    @Override
    public void print(PrintStream out, Options options) {
        QZRNetworkInterface net = new QZRNetworkInterface();
        String[] names = net.getNetworkInterfaces();
        if (names == null) {
            out.println("  (the interface list could not be read)");
            return;
        }
        if (names.length == 0) {
            out.println("  (no interfaces)");
            return;
        }
        int width = "interface".length();
        for (String n : names) width = Math.max(width, n.length());
        String row = "  %-" + width + "s  %-11s  %-13s  %10s %12s %6s  %10s %12s %6s  %6s%n";
        out.printf(row, "interface", "type", "state", "in bytes", "in packets", "errors",
                "out bytes", "out packets", "errors", "colls");
        // The kernel lists the newest interface last; the library hands them back last first.
        for (int i = names.length - 1; i >= 0; i--) {
            String n = names[i];
            out.printf(row, n, net.getType(n), net.getStatus(n),
                    Format.bytes(net.getInBytes(n)), Format.count(net.getInPackets(n)), Format.count(net.getInPacketsErr(n)),
                    Format.bytes(net.getOutBytes(n)), Format.count(net.getOutPackets(n)), Format.count(net.getOutPacketsErr(n)),
                    Format.count(net.getCollisions(n)));
        }
    }
}
