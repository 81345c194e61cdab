package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import java.util.Arrays;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/** The library in a real JVM against this machine's own interfaces (read only). */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class QZRNetworkInterfaceTest {
    private static final String FN = "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_";
    private static final String PATH = "Providers/NetworkInterface/Linux/QZRNetworkInterface";
    private final QZRNetworkInterface net = new QZRNetworkInterface();

    private static TraceLog.Entry rec(int level, String function, String text) {
        return new TraceLog.Entry(level, "QZRNetworkInterface", PATH, function, "none", text);
    }

    @Test
    @Order(1)
    void beforeAnyEnumerationTheQueriesFindNoTable() throws Exception {
        long mark = TraceLog.mark();
        assertEquals(-1, net.getInPackets("lo"));
        assertEquals(-1, net.getInBytes("lo"));
        assertNull(net.getType("lo"));
        assertEquals(List.of(
                rec(2, FN + "getInPackets", "Entry"),
                rec(2, FN + "getInPackets", "Exit.  The list is NULL.  Returning -1."),
                rec(2, FN + "getInBytes", "Entry"),
                rec(2, FN + "getInbytes", "Exit.  The list is NULL.  Returning -1."),
                rec(2, FN + "getType", "Entry"),
                rec(2, FN + "getType", "Exit.  The list is NULL.  Returning NULL")), TraceLog.since(mark));
    }

    /** The names, their order and every answer equal /proc/net/dev read just before and after. */
    @Test
    @Order(2)
    void answersEqualProcNetDevAtTheSameMoment() throws Exception {
        for (int attempt = 0; attempt < 200; attempt++) {
            Map<String, long[]> before = QZRNetworkInterfaceKernel.procNetDev();
            String[] names = net.getNetworkInterfaces();
            assertNotNull(names);
            long[][] counters = new long[names.length][];
            for (int i = 0; i < names.length; i++) counters[i] = QZRNetworkInterfaceKernel.ask(net, names[i]).counters();
            Map<String, long[]> after = QZRNetworkInterfaceKernel.procNetDev();
            if (!same(before, after)) continue;
            assertEquals(QZRNetworkInterfaceKernel.reversed(before.keySet()), List.of(names));
            for (int i = 0; i < names.length; i++) assertArrayEquals(before.get(names[i]), counters[i], names[i]);
            assertEquals("LOOPBACK", net.getType("lo"));
            return;
        }
        throw new AssertionError("/proc/net/dev never held still");
    }

    private static boolean same(Map<String, long[]> a, Map<String, long[]> b) {
        if (!a.keySet().equals(b.keySet())) return false;
        for (String k : a.keySet()) if (!Arrays.equals(a.get(k), b.get(k))) return false;
        return true;
    }

    @Test
    @Order(3)
    void namesAreComparedExactlyAndNullIsNoName() throws Exception {
        assertNotNull(net.getNetworkInterfaces());
        for (String name : new String[] {"LO", "lo ", "l", "", null}) {
            assertNull(net.getType(name), "" + name);
            assertNull(net.getStatus(name), "" + name);
            long[] counters = {
                net.getInPackets(name), net.getInPacketsErr(name), net.getOutPackets(name), net.getOutPacketsErr(name),
                net.getCollisions(name), net.getInBytes(name), net.getOutBytes(name)};
            assertArrayEquals(new long[] {-1, -1, -1, -1, -1, -1, -1}, counters, "" + name);
        }
        long mark = TraceLog.mark();
        assertEquals(-1, net.getCollisions("nosuch0"));
        assertNull(net.getStatus("nosuch0"));
        assertEquals(List.of(
                rec(2, FN + "getCollisions", "Entry"),
                rec(2, "search_iface", "Entry"),
                rec(1, "search_iface", "Exit.  List is NULL.  Returning NULL"),
                rec(2, FN + "getCollisions", "Exit.  Returning: -1"),
                rec(2, FN + "getStatus", "Entry"),
                rec(2, "search_iface", "Entry"),
                rec(1, "search_iface", "Exit.  List is NULL.  Returning NULL")), TraceLog.since(mark));
    }
}
