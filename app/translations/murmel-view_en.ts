<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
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
        <source>Not started: %1.%2 Press Stop to choose again.</source>
        <translation>Not started: %1.%2 Press Stop to choose again.</translation>
    </message>
    <message>
        <source>the adapter delivers no more</source>
        <translation>the adapter delivers no more</translation>
    </message>
    <message>
        <source>The capture ended: %1.%2 Press Stop, then Start.</source>
        <translation>The capture ended: %1.%2 Press Stop, then Start.</translation>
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
        <source>No capture: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</source>
        <translation>No capture: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</translation>
    </message>
    <message>
        <source>Cannot read %1: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</source>
        <translation>Cannot read %1: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</translation>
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
</context>
<context>
    <name>murmel::TLogFilterBar</name>
    <message>
        <source>Filter: text, speaker:NAME, channel:NAME, kind:chat</source>
        <translation>Filter: text, speaker:NAME, channel:NAME, kind:chat</translation>
    </message>
    <message>
        <source>Shows only the lines that match every term: text anywhere in the line, speaker:NAME, channel:NAME, kind:chat or kind:system; &quot;quotes&quot; hold blanks</source>
        <translation>Shows only the lines that match every term: text anywhere in the line, speaker:NAME, channel:NAME, kind:chat or kind:system; &quot;quotes&quot; hold blanks</translation>
    </message>
    <message>
        <source>Close the filter and show every line (Esc)</source>
        <translation>Close the filter and show every line (Esc)</translation>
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
        <source>Lines that came while you read back; click (or press Ctrl+End) to go to the newest line and follow it again</source>
        <translation>Lines that came while you read back; click (or press Ctrl+End) to go to the newest line and follow it again</translation>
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
        <source>%1 (murmel-view) %2

Shows the chat that a chat client on this computer receives, read from the network traffic.

Qt %3
%4</source>
        <translation>%1 (murmel-view) %2

Shows the chat that a chat client on this computer receives, read from the network traffic.

Qt %3
%4</translation>
    </message>
    <message>
        <source>&amp;Filter...</source>
        <translation>&amp;Filter...</translation>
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
