package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The library in a private mount namespace with mounts of known shape (see
 * wrappers/QZRFileSystemMountTest.sh): a tmpfs, a loop-mounted ext4 image with blocks reserved
 * for the superuser, a bind mount at a path holding a blank, and three hundred more bind mounts.
 */
class QZRFileSystemMountTest {
    private static final String WORK = System.getenv("QZR_FS_WORK");
    private final QZRFileSystem fs = new QZRFileSystem();

    static byte[] bytes(String path) {
        return path.getBytes(StandardCharsets.UTF_8);
    }

    /** Run under -Xcheck:jni, a listing of over three hundred mounts must print no warning. */
    @Test
    void listingHoldsTheRealMountPointsNewestFirst() throws IOException {
        List<String> got = QZRFileSystemTest.asText(QZRFileSystemTest.listing(fs));
        assertFalse(got.contains(WORK + "/tmpfs"), "a tmpfs is left out");
        int ext4 = got.indexOf(WORK + "/ext4");
        int blank = got.indexOf(WORK + "/with blank");
        int first = got.indexOf(WORK + "/many/1");
        int last = got.indexOf(WORK + "/many/300");
        assertTrue(ext4 >= 0 && blank >= 0 && first >= 0 && last >= 0, got.toString());
        assertTrue(last < first && first < blank && blank < ext4, "mounted later, listed earlier");
        assertEquals(300, got.stream().filter(p -> p.startsWith(WORK + "/many/")).count());
    }

    @Test
    void everyFigureAgreesWithStatAndDf() throws Exception {
        for (String p : new String[] {"/tmpfs", "/ext4", "/with blank", "/ext4/data"}) {
            QZRFileSystemTest.assertAgreesWithTools(fs, bytes(WORK + p));
        }
    }

    @Test
    void reservedBlocksKeepUsedPlusAvailableBelowTheTotal() {
        byte[] ext4 = bytes(WORK + "/ext4");
        double total = fs.getTotalKBytes(ext4), used = fs.getUsedKBytes(ext4), avail = fs.getAvailKBytes(ext4);
        assertTrue(used >= 1024, "the megabyte written is in use: " + used);
        assertTrue(used + avail < total, used + " + " + avail + " < " + total);
        assertTrue(total - used - avail >= 0.09 * total, "about a tenth is reserved");
        // A bind mount and a folder inside answer for the file system that holds them.
        for (String p : new String[] {"/with blank", "/ext4/data", "/many/150"}) {
            assertEquals(total, fs.getTotalKBytes(bytes(WORK + p)), p);
            assertEquals(fs.getTotalInodeNumber(ext4), fs.getTotalInodeNumber(bytes(WORK + p)), p);
        }
    }

    /** The listed bytes of the path with a blank work as they are for every capacity query. */
    @Test
    void theListedPathWithABlankAnswersWithItsRecords() throws IOException {
        byte[] listed = null;
        for (byte[] mp : fs.getMountPoints()) {
            if (new String(mp, StandardCharsets.UTF_8).equals(WORK + "/with blank")) listed = mp;
        }
        assertTrue(listed != null, "the path with a blank is listed decoded");
        String path = WORK + "/with blank";
        String fn = QZRFileSystemTest.PREFIX + "getUsedKBytes";
        String src = QZRFileSystemTest.PATH_62;
        long mark = TraceLog.mark();
        double used = fs.getUsedKBytes(listed);
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        assertTrue(used > 0);
        assertEquals(List.of(
                new TraceLog.Entry(2, "QZRFileSystem", src, fn, "none", "Entry"),
                new TraceLog.Entry(2, "QZRFileSystem", src, "getFsStatus", "none", "Entry"),
                new TraceLog.Entry(2, "QZRFileSystem", src, "getFsStatus", "none",
                        "statvfs of " + path + " completed successfully."),
                new TraceLog.Entry(2, "QZRFileSystem", src, "getFsStatus", "none", "Exit.  Returning 0."),
                recs.get(4),
                new TraceLog.Entry(2, "QZRFileSystem", src, fn, "none",
                        String.format(java.util.Locale.ROOT, "Returning %f.", used))), recs);
        TraceLog.Entry detail = recs.get(4);
        assertEquals("JNICALL " + fn, detail.function());
        assertEquals(src, detail.sourcePath());
        assertTrue(detail.text().matches("statvfs\\.f_blocks= \\d+, statvfs\\.f_bfree= \\d+, statvfs\\.f_frsize= 1024\\."),
                detail.text());
        for (double v : new double[] {fs.getTotalKBytes(listed), fs.getAvailKBytes(listed),
                fs.getTotalInodeNumber(listed), fs.getUsedInodeNumber(listed), fs.getAvailInodeNumber(listed)}) {
            assertTrue(v > 0, "every query answers for the listed bytes");
        }
    }
}
