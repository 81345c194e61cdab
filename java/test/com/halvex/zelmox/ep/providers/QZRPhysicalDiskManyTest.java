package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The unchanged library in a private mount namespace whose /proc/diskstats lists 1001 disks (see
 * wrappers/QZRPhysicalDiskManyTest.sh): the list stops at 1000, every name reaches Java as a
 * valid string, and -Xcheck:jni stays silent about local references.
 */
class QZRPhysicalDiskManyTest {
    @Test
    void listsTheFirstThousandDisks() throws IOException {
        QZRPhysicalDisk disks = new QZRPhysicalDisk();
        long mark = TraceLog.mark();
        String[] names = disks.getPhysicalDisks();
        assertEquals(1000, names.length);
        assertEquals("d0", names[0]);
        assertEquals("odd\uFFFD", names[7]);
        assertEquals("d999", names[999]);
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        assertTrue(recs.stream().anyMatch(r -> r.level() == 0
                && r.text().equals("cannot collect data for more than 1000 disks. stopping fetching\\n\\n")), "no limit record");
        assertEquals("Exit.  Returning object array containing 1000 elements.", recs.get(recs.size() - 1).text());
        assertEquals(-1.0f, disks.getDiskReadBytesSec("d5"));
    }
}
