<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Capture</name>
    <message>
        <source>loopback</source>
        <translation>loopback</translation>
    </message>
    <message>
        <source>up</source>
        <translation>up</translation>
    </message>
    <message>
        <source>down</source>
        <translation>down</translation>
    </message>
    <message>
        <source>(unnamed adapter)</source>
        <translation>(unnamed adapter)</translation>
    </message>
    <message>
        <source>Cannot list adapters</source>
        <translation>Cannot list adapters</translation>
    </message>
    <message>
        <source>Cannot start the capture helper</source>
        <translation>Cannot start the capture helper</translation>
    </message>
    <message>
        <source>Cannot run the capture helper</source>
        <translation>Cannot run the capture helper</translation>
    </message>
    <message>
        <source>The capture helper could not list the adapters</source>
        <translation>The capture helper could not list the adapters</translation>
    </message>
    <message>
        <source>Cannot open capture file</source>
        <translation>Cannot open capture file</translation>
    </message>
    <message>
        <source>The capture helper is missing, looked for</source>
        <translation>The capture helper is missing, looked for</translation>
    </message>
    <message>
        <source>Cannot read the capture helper</source>
        <translation>Cannot read the capture helper</translation>
    </message>
    <message>
        <source>Cannot open adapter</source>
        <translation>Cannot open adapter</translation>
    </message>
    <message>
        <source>The capture helper did not open the adapter in time</source>
        <translation>The capture helper did not open the adapter in time</translation>
    </message>
    <message>
        <source>The capture helper ended with exit status</source>
        <translation>The capture helper ended with exit status</translation>
    </message>
    <message>
        <source>The adapters cannot be listed</source>
        <translation>The adapters cannot be listed</translation>
    </message>
    <message>
        <source>No adapter to capture on</source>
        <translation>No adapter to capture on</translation>
    </message>
    <message>
        <source>Cannot start the capture</source>
        <translation>Cannot start the capture</translation>
    </message>
    <message>
        <source>Cannot start the capture thread</source>
        <translation>Cannot start the capture thread</translation>
    </message>
    <message>
        <source>Capture ended by a failure in the packet event</source>
        <translation>Capture ended by a failure in the packet event</translation>
    </message>
    <message>
        <source>Read failed</source>
        <translation>Read failed</translation>
    </message>
    <message>
        <source>the adapter disappeared</source>
        <translation>the adapter disappeared</translation>
    </message>
    <message>
        <source>the adapter went down</source>
        <translation>the adapter went down</translation>
    </message>
    <message>
        <source>reading failed</source>
        <translation>reading failed</translation>
    </message>
    <message>
        <source>cannot write the capture stream</source>
        <translation>cannot write the capture stream</translation>
    </message>
    <message>
        <source>poll failed</source>
        <translation>poll failed</translation>
    </message>
    <message>
        <source>Cannot load libpcap</source>
        <translation>Cannot load libpcap</translation>
    </message>
    <message>
        <source>not a network adapter of this computer</source>
        <translation>not a network adapter of this computer</translation>
    </message>
    <message>
        <source>StartCapture is not possible on a capture thread</source>
        <translation>StartCapture is not possible on a capture thread</translation>
    </message>
    <message>
        <source>A capture runs already</source>
        <translation>A capture runs already</translation>
    </message>
    <message>
        <source>The capture helper was killed by signal</source>
        <translation>The capture helper was killed by signal</translation>
    </message>
    <message>
        <source>libpcap lacks pcap_fopen_offline</source>
        <translation>libpcap lacks pcap_fopen_offline</translation>
    </message>
</context>
<context>
    <name>LineFilter</name>
    <message>
        <source>a quote is not closed</source>
        <translation>a quote is not closed</translation>
    </message>
    <message>
        <source>kind: takes chat or system</source>
        <translation>kind: takes chat or system</translation>
    </message>
    <message>
        <source>a parenthesis is not closed</source>
        <translation>a parenthesis is not closed</translation>
    </message>
    <message>
        <source>a parenthesis is closed that was not opened</source>
        <translation>a parenthesis is closed that was not opened</translation>
    </message>
    <message>
        <source>%1 needs a term after it</source>
        <translation>%1 needs a term after it</translation>
    </message>
    <message>
        <source>%1 needs a term before it</source>
        <translation>%1 needs a term before it</translation>
    </message>
    <message>
        <source>%1: needs a name</source>
        <translation>%1: needs a name</translation>
    </message>
    <message>
        <source>%1: takes a date as 2027-01-04 or 2027-01-04 18:00</source>
        <translation>%1: takes a date as 2027-01-04 or 2027-01-04 18:00</translation>
    </message>
</context>
<context>
    <name>murmel::TArchiveDialog</name>
    <message>
        <source>Archive</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>&amp;Keep every shown line in the archive</source>
        <translation>&amp;Keep every shown line in the archive</translation>
    </message>
    <message>
        <source>no limit</source>
        <translation>no limit</translation>
    </message>
    <message>
        <source> days</source>
        <translation> days</translation>
    </message>
    <message>
        <source> MiB</source>
        <translation> MiB</translation>
    </message>
    <message>
        <source>Stored in %1</source>
        <translation>Stored in %1</translation>
    </message>
    <message>
        <source>Older sessions are removed in the background, whole, once a limit is passed.</source>
        <translation>Older sessions are removed in the background, whole, once a limit is passed.</translation>
    </message>
    <message>
        <source>Keep &amp;for at most:</source>
        <translation>Keep &amp;for at most:</translation>
    </message>
    <message>
        <source>Keep at most &amp;this much:</source>
        <translation>Keep at most &amp;this much:</translation>
    </message>
</context>
<context>
    <name>murmel::TArchiveHook</name>
    <message>
        <source>The archive is off: no line is stored.</source>
        <translation>The archive is off: no line is stored.</translation>
    </message>
    <message>
        <source>The archive cannot be opened (%1): lines are shown, not stored.</source>
        <translation>The archive cannot be opened (%1): lines are shown, not stored.</translation>
    </message>
    <message>
        <source>The archive cannot be written (%1): lines are shown, not stored.</source>
        <translation>The archive cannot be written (%1): lines are shown, not stored.</translation>
    </message>
    <message>
        <source>The archive&apos;s disk is full: new lines are shown, not stored.</source>
        <translation>The archive&apos;s disk is full: new lines are shown, not stored.</translation>
    </message>
    <message>
        <source>The archive was damaged: it was moved to %1 and a new one started.</source>
        <translation>The archive was damaged: it was moved to %1 and a new one started.</translation>
    </message>
    <message>
        <source>The archive was made by a newer version of this program: lines are not stored.</source>
        <translation>The archive was made by a newer version of this program: lines are not stored.</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>Unable to write to %1</translation>
    </message>
    <message>
        <source>----- Earlier, from the archive: %1, %2 -----</source>
        <translation>----- Earlier, from the archive: %1, %2 -----</translation>
    </message>
    <message>
        <source>----- End of the earlier lines -----</source>
        <translation>----- End of the earlier lines -----</translation>
    </message>
    <message>
        <source>&amp;History...</source>
        <translation>&amp;History...</translation>
    </message>
    <message>
        <source>&amp;Archive...</source>
        <translation>&amp;Archive...</translation>
    </message>
</context>
<context>
    <name>murmel::TForm1</name>
    <message>
        <source>Raw</source>
        <translation>Raw</translation>
    </message>
    <message>
        <source>채팅내용</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>시작(&amp;R)</source>
        <translation>Sta&amp;rt</translation>
    </message>
    <message>
        <source>중지(&amp;S)</source>
        <translation>&amp;Stop</translation>
    </message>
    <message>
        <source>시스템</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>Unable to write to %1</translation>
    </message>
    <message>
        <source>%1/%2 lines, %3 evicted | %4 frames, %5 dropped</source>
        <translation>%1/%2 lines, %3 evicted | %4 frames, %5 dropped</translation>
    </message>
    <message>
        <source>, %1 with a wrong checksum</source>
        <translation>, %1 with a wrong checksum</translation>
    </message>
    <message>
        <source> | %1 bytes missing</source>
        <translation> | %1 bytes missing</translation>
    </message>
    <message>
        <source>No capture: libpcap cannot be loaded (package libpcap0.8).</source>
        <translation>No capture: libpcap cannot be loaded (package libpcap0.8).</translation>
    </message>
    <message>
        <source>Choose an adapter in the list, then press Start.</source>
        <translation>Choose an adapter in the list, then press Start.</translation>
    </message>
    <message>
        <source>the adapter delivers no more</source>
        <translation>the adapter delivers no more</translation>
    </message>
    <message>
        <source>Capture trouble: %1.%2</source>
        <translation>Capture trouble: %1.%2</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>port %1</translation>
    </message>
    <message>
        <source>The adapters of this computer: the one whose traffic Start reads (F5 lists them anew)</source>
        <translation>The adapters of this computer: the one whose traffic Start reads (F5 lists them anew)</translation>
    </message>
    <message>
        <source>Every line undecoded, in blue</source>
        <translation>Every line undecoded, in blue</translation>
    </message>
    <message>
        <source>Show chat messages</source>
        <translation>Show chat messages</translation>
    </message>
    <message>
        <source>Show the other protocol lines</source>
        <translation>Show the other protocol lines</translation>
    </message>
    <message>
        <source>Start capturing on the chosen adapter and look for the chat (Alt+R)</source>
        <translation>Start capturing on the chosen adapter and look for the chat (Alt+R)</translation>
    </message>
    <message>
        <source>Stop the capture (Alt+S)</source>
        <translation>Stop the capture (Alt+S)</translation>
    </message>
    <message>
        <source>The chat log: Ctrl+F finds, Ctrl+S saves, the right button has more</source>
        <translation>The chat log: Ctrl+F finds, Ctrl+S saves, the right button has more</translation>
    </message>
    <message>
        <source>Lines kept of the most, lines evicted since Start; frames captured and dropped by the kernel</source>
        <translation>Lines kept of the most, lines evicted since Start; frames captured and dropped by the kernel</translation>
    </message>
    <message>
        <source>----- Start on %1, %2 -----</source>
        <translation>----- Start on %1, %2 -----</translation>
    </message>
    <message>
        <source>----- Stop on %1, %2 -----</source>
        <translation>----- Stop on %1, %2 -----</translation>
    </message>
    <message>
        <source>About Murmel View</source>
        <translation>About Murmel View</translation>
    </message>
    <message>
        <source>Capturing needs the capture right: membership in the group murmel-capture (sudo usermod -aG murmel-capture $USER, then log in again).</source>
        <translation>Capturing needs the capture right: membership in the group murmel-capture (sudo usermod -aG murmel-capture $USER, then log in again).</translation>
    </message>
    <message>
        <source>Capturing needs the capture right for %1: grant it with scripts/grant-capture.sh %2 (./run.sh does), again after every build.</source>
        <translation>Capturing needs the capture right for %1: grant it with scripts/grant-capture.sh %2 (./run.sh does), again after every build.</translation>
    </message>
    <message>
        <source>The adapter is gone or down; F5 lists the adapters anew.</source>
        <translation>The adapter is gone or down; F5 lists the adapters anew.</translation>
    </message>
    <message>
        <source>it is a folder, not a capture file</source>
        <translation>it is a folder, not a capture file</translation>
    </message>
    <message>
        <source>it is a FIFO, not a capture file (murmel-dump -r reads FIFOs)</source>
        <translation>it is a FIFO, not a capture file (murmel-dump -r reads FIFOs)</translation>
    </message>
    <message>
        <source>it is a device, not a capture file</source>
        <translation>it is a device, not a capture file</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Open capture...</source>
        <translation>Open capture...</translation>
    </message>
    <message>
        <source>Cannot read %1: libpcap cannot be loaded (package libpcap0.8).</source>
        <translation>Cannot read %1: libpcap cannot be loaded (package libpcap0.8).</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>Cannot read %1: %2.</translation>
    </message>
    <message>
        <source>Reading %1...</source>
        <translation>Reading %1...</translation>
    </message>
    <message>
        <source>Open capture</source>
        <translation>Open capture</translation>
    </message>
    <message>
        <source>Captures (*.pcap *.pcapng *.cap *.dmp);;All files (*)</source>
        <translation>Captures (*.pcap *.pcapng *.cap *.dmp);;All files (*)</translation>
    </message>
    <message>
        <source>Reading %1 cancelled: %2 frames read</source>
        <translation>Reading %1 cancelled: %2 frames read</translation>
    </message>
    <message>
        <source>Read %1: %2 frames</source>
        <translation>Read %1: %2 frames</translation>
    </message>
    <message>
        <source>, locked on port %1</source>
        <translation>, locked on port %1</translation>
    </message>
    <message>
        <source>, no chat marker found</source>
        <translation>, no chat marker found</translation>
    </message>
    <message>
        <source>, %1 frames with a wrong checksum</source>
        <translation>, %1 frames with a wrong checksum</translation>
    </message>
    <message>
        <source>, %1 bytes missing</source>
        <translation>, %1 bytes missing</translation>
    </message>
    <message>
        <source>%1 of %2 lines shown, %3 evicted | %4 frames, %5 dropped</source>
        <translation>%1 of %2 lines shown, %3 evicted | %4 frames, %5 dropped</translation>
    </message>
    <message>
        <source>Reading %1 ended early: %2; %3 frames read</source>
        <translation>Reading %1 ended early: %2; %3 frames read</translation>
    </message>
    <message>
        <source>While the window is not active, each such line that arrives is also shown as a desktop notification.</source>
        <translation>While the window is not active, each such line that arrives is also shown as a desktop notification.</translation>
    </message>
    <message>
        <source>While the window is not active, each such line that arrives is also shown as a message of the system tray.</source>
        <translation>While the window is not active, each such line that arrives is also shown as a message of the system tray.</translation>
    </message>
    <message>
        <source>No desktop notification service runs and there is no system tray: such lines are only marked.</source>
        <translation>No desktop notification service runs and there is no system tray: such lines are only marked.</translation>
    </message>
    <message>
        <source>Highlight words</source>
        <translation>Highlight words</translation>
    </message>
    <message>
        <source>Lines that hold one of these words (upper or lower case alike) are marked. %1

Words, separated by commas:</source>
        <translation>Lines that hold one of these words (upper or lower case alike) are marked. %1

Words, separated by commas:</translation>
    </message>
    <message>
        <source>One file at a time: %1 files were dropped; drop one capture file.</source>
        <translation>One file at a time: %1 files were dropped; drop one capture file.</translation>
    </message>
    <message>
        <source>Start ended the reading of %1.</source>
        <translation>Start ended the reading of %1.</translation>
    </message>
    <message>
        <source>Not started: %1.%2</source>
        <translation>Not started: %1.%2</translation>
    </message>
    <message>
        <source>The capture ended: %1.%2</source>
        <translation>The capture ended: %1.%2</translation>
    </message>
    <message>
        <source>----- %1, read %2 -----</source>
        <translation>----- %1, read %2 -----</translation>
    </message>
    <message>
        <source>----- End on %1, %2 -----</source>
        <translation>----- End on %1, %2 -----</translation>
    </message>
    <message>
        <source> (checksums not filled in: taken as good)</source>
        <translation> (checksums not filled in: taken as good)</translation>
    </message>
    <message>
        <source>No capture: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</source>
        <translation>No capture: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</translation>
    </message>
    <message>
        <source>Cannot read %1: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</source>
        <translation>Cannot read %1: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</translation>
    </message>
    <message>
        <source>The packet driver Npcap lets only administrators capture (its administrators-only option): start murmel-view as administrator, or install Npcap without that option.</source>
        <translation>The packet driver Npcap lets only administrators capture (its administrators-only option): start murmel-view as administrator, or install Npcap without that option.</translation>
    </message>
</context>
<context>
    <name>murmel::THistoryPanel</name>
    <message>
        <source>History</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Search the archive: text, speaker:NAME, today ...</source>
        <translation>Search the archive: text, speaker:NAME, today ...</translation>
    </message>
    <message>
        <source>Text anywhere in a line, speaker:NAME, channel:NAME, kind:chat or kind:system; or, and, not or -TERM, ( ); after:2027-01-01, before:2027-01-04 18:00, today, yesterday; &quot;quotes&quot; hold blanks. Enter searches.</source>
        <translation>Text anywhere in a line, speaker:NAME, channel:NAME, kind:chat or kind:system; or, and, not or -TERM, ( ); after:2027-01-01, before:2027-01-04 18:00, today, yesterday; &quot;quotes&quot; hold blanks. Enter searches.</translation>
    </message>
    <message>
        <source>Search expression</source>
        <translation>Search expression</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Speaker</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Results, newest first</source>
        <translation>Results, newest first</translation>
    </message>
    <message>
        <source>Line in its session</source>
        <translation>Line in its session</translation>
    </message>
    <message>
        <source>The line in its context</source>
        <translation>The line in its context</translation>
    </message>
    <message>
        <source>&amp;Load into the log</source>
        <translation>&amp;Load into the log</translation>
    </message>
    <message>
        <source>Append this line&apos;s session to the log, marked as earlier</source>
        <translation>Append this line&apos;s session to the log, marked as earlier</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>The archive %1 cannot be read: %2</source>
        <translation>The archive %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>Not searched: %1.</source>
        <translation>Not searched: %1.</translation>
    </message>
    <message>
        <source>No stored line matches.</source>
        <translation>No stored line matches.</translation>
    </message>
    <message numerus="yes">
        <source>%n line(s) found.</source>
        <translation>
            <numerusform>%n line found.</numerusform>
            <numerusform>%n lines found.</numerusform>
        </translation>
    </message>
    <message>
        <source>Newest first; more come as you scroll.</source>
        <translation>Newest first; more come as you scroll.</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>Searching...</translation>
    </message>
</context>
<context>
    <name>murmel::TLogContextMenu</name>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Find...</source>
        <translation>Find...</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Save as...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>Time stamps</source>
        <translation>Time stamps</translation>
    </message>
    <message>
        <source>Lines kept...</source>
        <translation>Lines kept...</translation>
    </message>
    <message>
        <source>Lines kept</source>
        <translation>Lines kept</translation>
    </message>
    <message>
        <source>Lines to keep (1 to %1):</source>
        <translation>Lines to keep (1 to %1):</translation>
    </message>
    <message>
        <source>Filter...</source>
        <translation>Filter...</translation>
    </message>
    <message>
        <source>Show only this speaker</source>
        <translation>Show only this speaker</translation>
    </message>
    <message>
        <source>Show only this channel</source>
        <translation>Show only this channel</translation>
    </message>
    <message>
        <source>Show only this speaker: %1</source>
        <translation>Show only this speaker: %1</translation>
    </message>
    <message>
        <source>Show only this channel: %1</source>
        <translation>Show only this channel: %1</translation>
    </message>
</context>
<context>
    <name>murmel::TLogFilterBar</name>
    <message>
        <source>Close the filter and show every line (Esc)</source>
        <translation>Close the filter and show every line (Esc)</translation>
    </message>
    <message>
        <source>Filter: words, speaker:NAME, channel:NAME, -word, a or b</source>
        <translation>Filter: words, speaker:NAME, channel:NAME, -word, a or b</translation>
    </message>
    <message>
        <source>Shows only the lines that match; case does not matter, and terms side by side must all match:
• words: anywhere in the line
• &quot;quoted phrase&quot;: those words together
• speaker:NAME, channel:NAME: a chat line&apos;s speaker or channel (speaker:&quot;two words&quot;)
• kind:chat, kind:system: chat lines, or every other line
• -term or not term: the lines the term does not match
• a or b: the lines either one matches
• ( ): group terms, as in (speaker:ann or speaker:bob) -hello</source>
        <translation>Shows only the lines that match; case does not matter, and terms side by side must all match:
• words: anywhere in the line
• &quot;quoted phrase&quot;: those words together
• speaker:NAME, channel:NAME: a chat line&apos;s speaker or channel (speaker:&quot;two words&quot;)
• kind:chat, kind:system: chat lines, or every other line
• -term or not term: the lines the term does not match
• a or b: the lines either one matches
• ( ): group terms, as in (speaker:ann or speaker:bob) -hello</translation>
    </message>
</context>
<context>
    <name>murmel::TLogFindBar</name>
    <message>
        <source>Find</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>Match case</translation>
    </message>
    <message>
        <source>Previous (Shift+F3)</source>
        <translation>Previous (Shift+F3)</translation>
    </message>
    <message>
        <source>Next (F3)</source>
        <translation>Next (F3)</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source>The text to find in the log: Enter or F3 finds the next match, Shift+F3 the previous one, Esc closes the bar</source>
        <translation>The text to find in the log: Enter or F3 finds the next match, Shift+F3 the previous one, Esc closes the bar</translation>
    </message>
    <message>
        <source>Find only text whose upper and lower case letters match</source>
        <translation>Find only text whose upper and lower case letters match</translation>
    </message>
    <message>
        <source>Close the find bar (Esc)</source>
        <translation>Close the find bar (Esc)</translation>
    </message>
</context>
<context>
    <name>murmel::TLogListTm</name>
    <message>
        <source>Save the log</source>
        <translation>Save the log</translation>
    </message>
    <message>
        <source>Unable to write to %1: %2</source>
        <translation>Unable to write to %1: %2</translation>
    </message>
    <message>
        <source>a line of the log could not be read</source>
        <translation>a line of the log could not be read</translation>
    </message>
    <message>
        <source>↓ %1 new</source>
        <translation>↓ %1 new</translation>
    </message>
    <message>
        <source>Text files (*.log *.txt)</source>
        <translation>Text files (*.log *.txt)</translation>
    </message>
    <message>
        <source>All kept lines, also those the filter hides (*.log *.txt)</source>
        <translation>All kept lines, also those the filter hides (*.log *.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Lines below the ones you read; click (or press Ctrl+End) to go to the newest line and follow it again</source>
        <translation>Lines below the ones you read; click (or press Ctrl+End) to go to the newest line and follow it again</translation>
    </message>
</context>
<context>
    <name>murmel::TMainMenu</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Save log as...</source>
        <translation>&amp;Save log as...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>Select &amp;all</source>
        <translation>Select &amp;all</translation>
    </message>
    <message>
        <source>&amp;Find...</source>
        <translation>&amp;Find...</translation>
    </message>
    <message>
        <source>Find &amp;next</source>
        <translation>Find &amp;next</translation>
    </message>
    <message>
        <source>Find &amp;previous</source>
        <translation>Find &amp;previous</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;Time stamps</source>
        <translation>&amp;Time stamps</translation>
    </message>
    <message>
        <source>&amp;Lines kept...</source>
        <translation>&amp;Lines kept...</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Clear</translation>
    </message>
    <message>
        <source>&amp;Refresh adapters</source>
        <translation>&amp;Refresh adapters</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;About Murmel View</source>
        <translation>&amp;About Murmel View</translation>
    </message>
    <message>
        <source>libpcap: not loaded</source>
        <translation>libpcap: not loaded</translation>
    </message>
    <message>
        <source>&amp;Filter...</source>
        <translation>&amp;Filter...</translation>
    </message>
    <message>
        <source>%1 (murmel-view) %2

Shows the chat that a chat client on this computer receives, read from the network traffic.

Free software under the MIT licence (Expat).
Project page: %5

Qt %3
%4</source>
        <translation>%1 (murmel-view) %2

Shows the chat that a chat client on this computer receives, read from the network traffic.

Free software under the MIT licence (Expat).
Project page: %5

Qt %3
%4</translation>
    </message>
    <message>
        <source>Follow the &amp;newest line</source>
        <translation>Follow the &amp;newest line</translation>
    </message>
    <message>
        <source>Close the find and filter bars</source>
        <translation>Close the find and filter bars</translation>
    </message>
    <message>
        <source>&amp;Highlight words...</source>
        <translation>&amp;Highlight words...</translation>
    </message>
</context>
<context>
    <name>murmel::TPlainFileIconProvider</name>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
</context>
</TS>
