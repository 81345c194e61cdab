package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.DatagramPacket;
import java.net.DatagramSocket;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;

/**
 * The library in a private network namespace that wrappers/QZRNetworkInterfaceNamespaceTest.sh
 * makes: lo; eth0 (up, running, with the dynamic flag, the top bit of the flags word), whose peer
 * with 10.77.0.2 sits in a second private namespace; wlan0, up, whose peer tr0 is down; the
 * names "x" + U+1F600 and abcdefghijklmno; and 150 pairs vpN/vqN, all down.
 */
class QZRNetworkInterfaceNamespaceTest {
    static final String SMILE = "x\uD83D\uDE00";
    private final QZRNetworkInterface net = new QZRNetworkInterface();

    /** One enumeration with the nine queries for every name, and the kernel's own figures. */
    record Moment(List<String> names, Map<String, QZRNetworkInterfaceKernel.Answer> answers, Map<String, long[]> procNetDev,
                  Map<String, QZRNetworkInterfaceKernel.IpLink> ip, Map<String, long[]> sys) {}

    private static String fingerprint(Map<String, long[]> dev, Map<String, QZRNetworkInterfaceKernel.IpLink> ip,
                                      Map<String, long[]> sys) {
        StringBuilder b = new StringBuilder();
        dev.forEach((k, v) -> b.append(k).append(Arrays.toString(v)));
        ip.values().forEach(b::append);
        sys.forEach((k, v) -> b.append(k).append(Arrays.toString(v)));
        return b.toString();
    }

    private static Map<String, long[]> sysAll(Iterable<String> names) throws Exception {
        Map<String, long[]> m = new LinkedHashMap<>();
        for (String n : names) m.put(n, QZRNetworkInterfaceKernel.sysStatistics(n));
        return m;
    }

    /** The library's answers taken between two readings of the kernel that agree. */
    Moment sameMoment() throws Exception {
        for (int attempt = 0; attempt < 50; attempt++) {
            Map<String, long[]> dev = QZRNetworkInterfaceKernel.procNetDev();
            Map<String, QZRNetworkInterfaceKernel.IpLink> ip = QZRNetworkInterfaceKernel.ipLinks();
            Map<String, long[]> sys = sysAll(dev.keySet());
            String[] names = net.getNetworkInterfaces();
            assertNotNull(names);
            Map<String, QZRNetworkInterfaceKernel.Answer> answers = new LinkedHashMap<>();
            for (String n : names) answers.put(n, QZRNetworkInterfaceKernel.ask(net, n));
            if (fingerprint(dev, ip, sys).equals(fingerprint(QZRNetworkInterfaceKernel.procNetDev(), QZRNetworkInterfaceKernel.ipLinks(), sysAll(dev.keySet())))) {
                return new Moment(List.of(names), answers, dev, ip, sys);
            }
        }
        throw new AssertionError("the namespace's counters never held still");
    }

    @Test
    void tableAgreesWithIpAndSysfs() throws Exception {
        Moment m = sameMoment();
        assertEquals(QZRNetworkInterfaceKernel.reversed(m.procNetDev.keySet()), m.names, "the reverse of /proc/net/dev");
        assertEquals(m.ip.keySet(), new HashSet<>(m.names));
        assertTrue(m.names.size() > 300, "hundreds of interfaces: " + m.names.size());
        assertTrue(m.names.contains(SMILE), "a name outside the BMP arrives whole");
        for (String n : m.names) {
            QZRNetworkInterfaceKernel.Answer a = m.answers.get(n);
            assertArrayEquals(m.procNetDev.get(n), a.counters(), n + " against /proc/net/dev");
            assertArrayEquals(m.ip.get(n).counters(), a.counters(), n + " against ip -s link");
            if (m.sys.get(n) != null) assertArrayEquals(m.sys.get(n), a.counters(), n + " against sysfs");
            assertEquals(m.ip.get(n).status(), a.status(), n + ": " + m.ip.get(n));
        }
        String[][] want = {
            {"lo", "LOOPBACK", "UP_RUNNING"},
            {"eth0", "ETHERNET", "UP_RUNNING"},
            {"wlan0", "UNSUPPORTED", "UP_NOTRUNNING"},
            {"tr0", "TOKENRING", "DOWN"},
            {SMILE, "UNSUPPORTED", "DOWN"},
            {"abcdefghijklmno", "UNSUPPORTED", "DOWN"},
            {"vp7", "UNSUPPORTED", "DOWN"},
        };
        for (String[] w : want) {
            QZRNetworkInterfaceKernel.Answer a = m.answers.get(w[0]);
            assertNotNull(a, w[0]);
            assertEquals(w[1], a.type(), w[0]);
            assertEquals(w[2], a.status(), w[0]);
        }
    }

    /** eth0 carries IFF_DYNAMIC (0x8000): its flags word is still a real answer. */
    @Test
    void flagsWordWithItsTopBitSet() throws Exception {
        assertEquals(0x8001, QZRNetworkInterfaceKernel.sysFlags("eth0") & 0x8001);
        long mark = TraceLog.mark();
        assertNotNull(net.getNetworkInterfaces());
        assertEquals("UP_RUNNING", net.getStatus("eth0"));
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        List<String> fetched = new ArrayList<>();
        for (TraceLog.Entry e : recs) {
            assertNotEquals("Function if_fetch failed.  Setting status to UPNOTRUNNING.", e.text(), "every flags query answers");
            if (e.function().equals("if_fetch") && e.text().startsWith("Exit.  Returning ")) fetched.add(e.text());
        }
        assertEquals(QZRNetworkInterfaceKernel.procNetDev().size(), fetched.size());
        assertTrue(fetched.stream().anyMatch(t -> (Integer.parseInt(t.replaceAll("\\D", "")) & 0x8041) == 0x8041), fetched.toString());
    }

    /** Traffic across the veth pair shows in the counters after the next enumeration, not before. */
    @Test
    void trafficShowsAfterTheNextEnumeration() throws Exception {
        assertNotNull(net.getNetworkInterfaces());
        QZRNetworkInterfaceKernel.Answer before = QZRNetworkInterfaceKernel.ask(net, "eth0");
        long sysBefore = QZRNetworkInterfaceKernel.sysStatistics("eth0")[2];
        int datagrams = 50, payload = 200;
        try (DatagramSocket s = new DatagramSocket(new InetSocketAddress(InetAddress.getByName("10.77.0.1"), 0))) {
            InetSocketAddress peer = new InetSocketAddress(InetAddress.getByName("10.77.0.2"), 9);
            for (int i = 0; i < datagrams; i++) s.send(new DatagramPacket(new byte[payload], payload, peer));
        }
        // The first datagrams wait for the peer's address to resolve.
        for (int i = 0; i < 200 && QZRNetworkInterfaceKernel.sysStatistics("eth0")[2] < sysBefore + datagrams; i++) Thread.sleep(10);
        assertEquals(before, QZRNetworkInterfaceKernel.ask(net, "eth0"), "no enumeration, no change");

        Moment m = sameMoment();
        long[] after = m.answers.get("eth0").counters();
        long[] was = before.counters();
        assertTrue(after[2] - was[2] >= datagrams, "packets sent: " + was[2] + " -> " + after[2]);
        assertTrue(after[6] - was[6] >= (long) datagrams * (payload + 28 + 14), "bytes sent: " + was[6] + " -> " + after[6]);
        assertTrue(after[0] > was[0] && after[5] > was[5], "the peer answered");
        assertArrayEquals(m.ip.get("eth0").counters(), after);
    }
}
