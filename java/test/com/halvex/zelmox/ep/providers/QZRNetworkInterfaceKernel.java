package com.halvex.zelmox.ep.providers;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * What the kernel says about the interfaces of this network namespace, read independently of
 * the library: /proc/net/dev, {@code ip -s -o link} and /sys/class/net. Counters are in the
 * order {in packets, in errors, out packets, out errors, collisions, in bytes, out bytes}.
 */
final class QZRNetworkInterfaceKernel {
    private QZRNetworkInterfaceKernel() {}

    /** One interface as {@code ip -s -o link} shows it. */
    record IpLink(String name, List<String> flags, String state, long[] counters) {
        /** The library's state word for these flags: IFF_RUNNING is "up" and operationally up. */
        String status() {
            if (!flags.contains("UP")) return "DOWN";
            return state.equals("UP") || state.equals("UNKNOWN") ? "UP_RUNNING" : "UP_NOTRUNNING";
        }

        @Override
        public String toString() {
            return name + " " + flags + " " + state + " " + Arrays.toString(counters);
        }
    }

    /** The interfaces of /proc/net/dev in the file's order, with their counters. */
    static Map<String, long[]> procNetDev() throws IOException {
        String text = new String(Files.readAllBytes(Path.of("/proc/net/dev")), StandardCharsets.UTF_8);
        Map<String, long[]> out = new LinkedHashMap<>();
        List<String> lines = text.lines().toList();
        for (String line : lines.subList(2, lines.size())) {
            int colon = line.indexOf(':');
            String[] c = line.substring(colon + 1).trim().split("\\s+");
            long[] v = new long[c.length];
            for (int i = 0; i < c.length; i++) v[i] = Long.parseLong(c[i]);
            out.put(line.substring(0, colon).trim(), new long[] {v[1], v[2], v[9], v[10], v[13], v[0], v[8]});
        }
        return out;
    }

    /** Every interface as {@code ip -s -o link} lists it, by name. */
    static Map<String, IpLink> ipLinks() throws IOException, InterruptedException {
        Process p = new ProcessBuilder("ip", "-s", "-o", "link", "show").redirectErrorStream(true).start();
        String text = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        if (p.waitFor() != 0) throw new IOException("ip -s -o link: " + text);
        Map<String, IpLink> out = new LinkedHashMap<>();
        for (String line : text.lines().toList()) {
            // "3: eth0@if2: <BROADCAST,UP,LOWER_UP> mtu 1500 ... state UP ...\    RX: ...\ numbers \    TX: ..."
            String[] parts = line.split("\\\\");
            String[] head = parts[0].trim().split("\\s+");
            String name = head[1].substring(0, head[1].length() - 1);
            int at = name.indexOf('@');
            if (at > 0) name = name.substring(0, at);
            List<String> flags = List.of(head[2].substring(1, head[2].length() - 1).split(","));
            String state = head[Arrays.asList(head).indexOf("state") + 1];
            Map<String, Long> rx = columns(parts, "RX:"), tx = columns(parts, "TX:");
            out.put(name, new IpLink(name, flags, state, new long[] {
                rx.get("packets"), rx.get("errors"), tx.get("packets"), tx.get("errors"), tx.get("collsns"),
                rx.get("bytes"), tx.get("bytes")}));
        }
        return out;
    }

    /** The column names after the segment starting with `label`, zipped with the next segment. */
    private static Map<String, Long> columns(String[] parts, String label) {
        for (int i = 0; i + 1 < parts.length; i++) {
            String[] names = parts[i].trim().split("\\s+");
            if (!names[0].equals(label)) continue;
            String[] values = parts[i + 1].trim().split("\\s+");
            Map<String, Long> m = new LinkedHashMap<>();
            for (int k = 1; k < names.length; k++) m.put(names[k], Long.parseLong(values[k - 1]));
            return m;
        }
        throw new IllegalStateException("no " + label + " columns in " + String.join("\\", parts));
    }

    /** The counters of /sys/class/net/NAME/statistics; null where the name is no path here. */
    static long[] sysStatistics(String name) throws IOException {
        Path dir;
        try {
            dir = Path.of("/sys/class/net", name, "statistics");
        } catch (InvalidPathException e) {
            return null;
        }
        String[] files = {"rx_packets", "rx_errors", "tx_packets", "tx_errors", "collisions", "rx_bytes", "tx_bytes"};
        long[] v = new long[files.length];
        for (int i = 0; i < files.length; i++) v[i] = Long.parseLong(Files.readString(dir.resolve(files[i])).trim());
        return v;
    }

    /** The flags word of /sys/class/net/NAME/flags (it does not hold IFF_RUNNING). */
    static int sysFlags(String name) throws IOException {
        return Integer.decode(Files.readString(Path.of("/sys/class/net", name, "flags")).trim());
    }

    /** The library's view of one interface: type, state and the seven counters. */
    record Answer(String type, String status, long[] counters) {
        @Override
        public boolean equals(Object o) {
            return o instanceof Answer a && a.type.equals(type) && a.status.equals(status)
                    && Arrays.equals(a.counters, counters);
        }

        @Override
        public int hashCode() {
            return type.hashCode() * 31 + Arrays.hashCode(counters);
        }

        @Override
        public String toString() {
            return type + " " + status + " " + Arrays.toString(counters);
        }
    }

    /** The nine queries for one name. */
    static Answer ask(QZRNetworkInterface net, String name) {
        return new Answer(net.getType(name), net.getStatus(name), new long[] {
            net.getInPackets(name), net.getInPacketsErr(name), net.getOutPackets(name), net.getOutPacketsErr(name),
            net.getCollisions(name), net.getInBytes(name), net.getOutBytes(name)});
    }

    /** The reverse of a list. */
    static List<String> reversed(Iterable<String> names) {
        List<String> out = new ArrayList<>();
        for (String n : names) out.add(0, n);
        return out;
    }
}
