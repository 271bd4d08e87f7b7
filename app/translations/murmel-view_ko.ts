<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>murmel::TForm1</name>
    <message>
        <source>Raw</source>
        <translation>Raw</translation>
    </message>
    <message>
        <source>채팅내용</source>
        <translation>채팅내용</translation>
    </message>
    <message>
        <source>시작(&amp;R)</source>
        <translation>시작(&amp;R)</translation>
    </message>
    <message>
        <source>중지(&amp;S)</source>
        <translation>중지(&amp;S)</translation>
    </message>
    <message>
        <source>시스템</source>
        <translation>시스템</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>%1에 쓸 수 없습니다</translation>
    </message>
    <message>
        <source>%1/%2 lines, %3 evicted | %4 frames, %5 dropped</source>
        <translation>%1/%2줄, %3줄 밀려남 | 프레임 %4개, %5개 누락</translation>
    </message>
    <message>
        <source>, %1 with a wrong checksum</source>
        <translation>, 체크섬이 틀린 프레임 %1개</translation>
    </message>
    <message>
        <source> | %1 bytes missing</source>
        <translation> | %1바이트 빠짐</translation>
    </message>
    <message>
        <source>No capture: libpcap cannot be loaded (package libpcap0.8).</source>
        <translation>캡처 불가: libpcap을 불러올 수 없습니다 (패키지 libpcap0.8).</translation>
    </message>
    <message>
        <source>Choose an adapter in the list, then press Start.</source>
        <translation>목록에서 어댑터를 고른 뒤 시작을 누르십시오.</translation>
    </message>
    <message>
        <source>Not started: %1.%2 Press Stop to choose again.</source>
        <translation>시작하지 못함: %1.%2 다시 고르려면 중지를 누르십시오.</translation>
    </message>
    <message>
        <source>the adapter delivers no more</source>
        <translation>어댑터에서 더 이상 받는 것이 없습니다</translation>
    </message>
    <message>
        <source>The capture ended: %1.%2 Press Stop, then Start.</source>
        <translation>캡처가 끝났습니다: %1.%2 중지를 누른 뒤 시작을 누르십시오.</translation>
    </message>
    <message>
        <source>Capture trouble: %1.%2</source>
        <translation>캡처 문제: %1.%2</translation>
    </message>
    <message>
        <source>port %1</source>
        <translation>포트 %1</translation>
    </message>
    <message>
        <source>The adapters of this computer: the one whose traffic Start reads (F5 lists them anew)</source>
        <translation>이 컴퓨터의 어댑터: 시작이 읽을 트래픽의 어댑터 (F5: 목록 새로 고침)</translation>
    </message>
    <message>
        <source>Every line undecoded, in blue</source>
        <translation>모든 줄을 해석하지 않고 파란색으로</translation>
    </message>
    <message>
        <source>Show chat messages</source>
        <translation>채팅 메시지 보이기</translation>
    </message>
    <message>
        <source>Show the other protocol lines</source>
        <translation>그 밖의 프로토콜 줄 보이기</translation>
    </message>
    <message>
        <source>Start capturing on the chosen adapter and look for the chat (Alt+R)</source>
        <translation>고른 어댑터에서 캡처를 시작하고 채팅을 찾습니다 (Alt+R)</translation>
    </message>
    <message>
        <source>Stop the capture (Alt+S)</source>
        <translation>캡처를 멈춥니다 (Alt+S)</translation>
    </message>
    <message>
        <source>The chat log: Ctrl+F finds, Ctrl+S saves, the right button has more</source>
        <translation>채팅 기록: Ctrl+F 찾기, Ctrl+S 저장, 오른쪽 단추에 더 있습니다</translation>
    </message>
    <message>
        <source>Lines kept of the most, lines evicted since Start; frames captured and dropped by the kernel</source>
        <translation>보관한 줄/최대 줄, 시작 뒤 밀려난 줄; 캡처한 프레임과 커널이 누락한 프레임</translation>
    </message>
    <message>
        <source>----- Start on %1, %2 -----</source>
        <translation>----- 시작: %1, %2 -----</translation>
    </message>
    <message>
        <source>----- Stop on %1, %2 -----</source>
        <translation>----- 중지: %1, %2 -----</translation>
    </message>
    <message>
        <source>About Murmel View</source>
        <translation>무르멜 보기 정보</translation>
    </message>
    <message>
        <source>Capturing needs the capture right: membership in the group murmel-capture (sudo usermod -aG murmel-capture $USER, then log in again).</source>
        <translation>캡처하려면 캡처 권한이 필요합니다: murmel-capture 그룹의 구성원 (sudo usermod -aG murmel-capture $USER 뒤 다시 로그인).</translation>
    </message>
    <message>
        <source>Capturing needs the capture right for %1: grant it with scripts/grant-capture.sh %2 (./run.sh does), again after every build.</source>
        <translation>캡처하려면 %1에 캡처 권한이 필요합니다: scripts/grant-capture.sh %2 로 부여하십시오 (./run.sh가 합니다). 빌드할 때마다 다시 해야 합니다.</translation>
    </message>
    <message>
        <source>The adapter is gone or down; F5 lists the adapters anew.</source>
        <translation>어댑터가 없어졌거나 내려갔습니다. F5로 어댑터 목록을 새로 고칩니다.</translation>
    </message>
    <message>
        <source>it is a folder, not a capture file</source>
        <translation>캡처 파일이 아니라 폴더입니다</translation>
    </message>
    <message>
        <source>it is a FIFO, not a capture file (murmel-dump -r reads FIFOs)</source>
        <translation>캡처 파일이 아니라 FIFO입니다 (murmel-dump -r은 FIFO를 읽습니다)</translation>
    </message>
    <message>
        <source>it is a device, not a capture file</source>
        <translation>캡처 파일이 아니라 장치입니다</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>일반 파일이 아닙니다</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message>
        <source>Open capture...</source>
        <translation>캡처 파일 열기(&amp;O)...</translation>
    </message>
    <message>
        <source>Cannot read %1: libpcap cannot be loaded (package libpcap0.8).</source>
        <translation>%1을(를) 읽을 수 없습니다: libpcap을 불러올 수 없습니다 (패키지 libpcap0.8).</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>%1을(를) 읽을 수 없습니다: %2.</translation>
    </message>
    <message>
        <source>Reading %1...</source>
        <translation>%1 읽는 중...</translation>
    </message>
    <message>
        <source>Open capture</source>
        <translation>캡처 파일 열기</translation>
    </message>
    <message>
        <source>Captures (*.pcap *.pcapng *.cap *.dmp);;All files (*)</source>
        <translation>캡처 파일 (*.pcap *.pcapng *.cap *.dmp);;모든 파일 (*)</translation>
    </message>
    <message>
        <source>Reading %1 cancelled: %2 frames read</source>
        <translation>%1 읽기 취소: 프레임 %2개 읽음</translation>
    </message>
    <message>
        <source>Read %1: %2 frames</source>
        <translation>%1 읽음: 프레임 %2개</translation>
    </message>
    <message>
        <source>, locked on port %1</source>
        <translation>, 포트 %1에 고정</translation>
    </message>
    <message>
        <source>, no chat marker found</source>
        <translation>, 채팅 표지를 찾지 못함</translation>
    </message>
    <message>
        <source>, %1 frames with a wrong checksum</source>
        <translation>, 체크섬이 틀린 프레임 %1개</translation>
    </message>
    <message>
        <source>, %1 bytes missing</source>
        <translation>, %1바이트 빠짐</translation>
    </message>
    <message>
        <source>%1 of %2 lines shown, %3 evicted | %4 frames, %5 dropped</source>
        <translation>%2줄 중 %1줄 표시, %3줄 밀려남 | 프레임 %4, 버림 %5</translation>
    </message>
    <message>
        <source>No capture: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</source>
        <translation>캡처 불가: 패킷 드라이버 Npcap이 설치되어 있지 않습니다 (https://npcap.com): System32\Npcap에도 System32에도 wpcap.dll이 없습니다.</translation>
    </message>
    <message>
        <source>Cannot read %1: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</source>
        <translation>%1을(를) 읽을 수 없습니다: 패킷 드라이버 Npcap이 설치되어 있지 않습니다 (https://npcap.com): System32\Npcap에도 System32에도 wpcap.dll이 없습니다.</translation>
    </message>
</context>
<context>
    <name>murmel::TLogContextMenu</name>
    <message>
        <source>Copy</source>
        <translation>복사</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>모두 선택</translation>
    </message>
    <message>
        <source>Find...</source>
        <translation>찾기...</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>다른 이름으로 저장...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>지우기</translation>
    </message>
    <message>
        <source>Time stamps</source>
        <translation>시각 표시</translation>
    </message>
    <message>
        <source>Lines kept...</source>
        <translation>보관할 줄 수...</translation>
    </message>
    <message>
        <source>Lines kept</source>
        <translation>보관할 줄 수</translation>
    </message>
    <message>
        <source>Lines to keep (1 to %1):</source>
        <translation>보관할 줄 수 (1 ~ %1):</translation>
    </message>
    <message>
        <source>Filter...</source>
        <translation>거르기...</translation>
    </message>
</context>
<context>
    <name>murmel::TLogFilterBar</name>
    <message>
        <source>Filter: text, speaker:NAME, channel:NAME, kind:chat</source>
        <translation>거르기: 글, speaker:이름, channel:이름, kind:chat</translation>
    </message>
    <message>
        <source>Shows only the lines that match every term: text anywhere in the line, speaker:NAME, channel:NAME, kind:chat or kind:system; &quot;quotes&quot; hold blanks</source>
        <translation>모든 조건에 맞는 줄만 보입니다: 줄 어디든 있는 글, speaker:이름, channel:이름, kind:chat 또는 kind:system; &quot;따옴표&quot; 안에는 빈칸을 쓸 수 있습니다</translation>
    </message>
    <message>
        <source>Close the filter and show every line (Esc)</source>
        <translation>거르기를 닫고 모든 줄 보기 (Esc)</translation>
    </message>
</context>
<context>
    <name>murmel::TLogFindBar</name>
    <message>
        <source>Find</source>
        <translation>찾기</translation>
    </message>
    <message>
        <source>Match case</source>
        <translation>대소문자 구분</translation>
    </message>
    <message>
        <source>Previous (Shift+F3)</source>
        <translation>이전 (Shift+F3)</translation>
    </message>
    <message>
        <source>Next (F3)</source>
        <translation>다음 (F3)</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>찾지 못함</translation>
    </message>
    <message>
        <source>The text to find in the log: Enter or F3 finds the next match, Shift+F3 the previous one, Esc closes the bar</source>
        <translation>기록에서 찾을 글: Enter 또는 F3은 다음, Shift+F3은 이전을 찾고, Esc는 찾기 막대를 닫습니다</translation>
    </message>
    <message>
        <source>Find only text whose upper and lower case letters match</source>
        <translation>대문자와 소문자가 맞는 글만 찾기</translation>
    </message>
    <message>
        <source>Close the find bar (Esc)</source>
        <translation>찾기 막대 닫기 (Esc)</translation>
    </message>
</context>
<context>
    <name>murmel::TLogListTm</name>
    <message>
        <source>Save the log</source>
        <translation>기록 저장</translation>
    </message>
    <message>
        <source>Unable to write to %1: %2</source>
        <translation>%1에 쓸 수 없습니다: %2</translation>
    </message>
    <message>
        <source>Lines that came while you read back; click (or press Ctrl+End) to go to the newest line and follow it again</source>
        <translation>앞을 읽는 동안 들어온 줄: 누르면 (또는 Ctrl+End) 가장 새 줄로 가서 다시 따라갑니다</translation>
    </message>
    <message>
        <source>a line of the log could not be read</source>
        <translation>기록의 한 줄을 읽을 수 없습니다</translation>
    </message>
    <message>
        <source>↓ %1 new</source>
        <translation>↓ 새 줄 %1</translation>
    </message>
    <message>
        <source>Text files (*.log *.txt)</source>
        <translation>텍스트 파일 (*.log *.txt)</translation>
    </message>
    <message>
        <source>All kept lines, also those the filter hides (*.log *.txt)</source>
        <translation>보관된 모든 줄, 거르기로 숨긴 줄까지 (*.log *.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>모든 파일 (*)</translation>
    </message>
</context>
<context>
    <name>murmel::TMainMenu</name>
    <message>
        <source>&amp;File</source>
        <translation>파일(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Save log as...</source>
        <translation>기록 저장(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>끝내기(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>편집(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>복사(&amp;C)</translation>
    </message>
    <message>
        <source>Select &amp;all</source>
        <translation>모두 선택(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Find...</source>
        <translation>찾기(&amp;F)...</translation>
    </message>
    <message>
        <source>Find &amp;next</source>
        <translation>다음 찾기(&amp;N)</translation>
    </message>
    <message>
        <source>Find &amp;previous</source>
        <translation>이전 찾기(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>보기(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Time stamps</source>
        <translation>시각 표시(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Lines kept...</source>
        <translation>보관할 줄 수(&amp;L)...</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>지우기(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Refresh adapters</source>
        <translation>어댑터 새로 고침(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>도움말(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;About Murmel View</source>
        <translation>무르멜 보기 정보(&amp;A)...</translation>
    </message>
    <message>
        <source>libpcap: not loaded</source>
        <translation>libpcap: 불러오지 못함</translation>
    </message>
    <message>
        <source>%1 (murmel-view) %2

Shows the chat that a chat client on this computer receives, read from the network traffic.

Qt %3
%4</source>
        <translation>%1 (murmel-view) %2

이 컴퓨터의 채팅 클라이언트가 받는 채팅을 네트워크 트래픽에서 읽어 보여 줍니다.

Qt %3
%4</translation>
    </message>
    <message>
        <source>&amp;Filter...</source>
        <translation>거르기(&amp;F)...</translation>
    </message>
</context>
<context>
    <name>murmel::TPlainFileIconProvider</name>
    <message>
        <source>Folder</source>
        <translation>폴더</translation>
    </message>
    <message>
        <source>File</source>
        <translation>파일</translation>
    </message>
</context>
</TS>
