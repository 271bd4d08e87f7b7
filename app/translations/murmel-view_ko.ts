<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>Capture</name>
    <message>
        <source>loopback</source>
        <translation>루프백</translation>
    </message>
    <message>
        <source>up</source>
        <translation>켜짐</translation>
    </message>
    <message>
        <source>down</source>
        <translation>꺼짐</translation>
    </message>
    <message>
        <source>(unnamed adapter)</source>
        <translation>(이름 없는 어댑터)</translation>
    </message>
    <message>
        <source>Cannot list adapters</source>
        <translation>어댑터 목록을 읽을 수 없습니다</translation>
    </message>
    <message>
        <source>Cannot start the capture helper</source>
        <translation>캡처 도우미를 시작할 수 없습니다</translation>
    </message>
    <message>
        <source>Cannot run the capture helper</source>
        <translation>캡처 도우미를 실행할 수 없습니다</translation>
    </message>
    <message>
        <source>The capture helper could not list the adapters</source>
        <translation>캡처 도우미가 어댑터 목록을 읽지 못했습니다</translation>
    </message>
    <message>
        <source>Cannot open capture file</source>
        <translation>캡처 파일을 열 수 없습니다</translation>
    </message>
    <message>
        <source>The capture helper is missing, looked for</source>
        <translation>캡처 도우미가 없습니다. 찾아본 곳</translation>
    </message>
    <message>
        <source>Cannot read the capture helper</source>
        <translation>캡처 도우미의 출력을 읽을 수 없습니다</translation>
    </message>
    <message>
        <source>Cannot open adapter</source>
        <translation>어댑터를 열 수 없습니다</translation>
    </message>
    <message>
        <source>The capture helper did not open the adapter in time</source>
        <translation>캡처 도우미가 제때 어댑터를 열지 못했습니다</translation>
    </message>
    <message>
        <source>The capture helper ended with exit status</source>
        <translation>캡처 도우미가 끝났습니다. 종료 상태</translation>
    </message>
    <message>
        <source>The adapters cannot be listed</source>
        <translation>어댑터 목록을 읽을 수 없습니다</translation>
    </message>
    <message>
        <source>No adapter to capture on</source>
        <translation>캡처할 어댑터가 없습니다</translation>
    </message>
    <message>
        <source>Cannot start the capture</source>
        <translation>캡처를 시작할 수 없습니다</translation>
    </message>
    <message>
        <source>Cannot start the capture thread</source>
        <translation>캡처 스레드를 시작할 수 없습니다</translation>
    </message>
    <message>
        <source>Capture ended by a failure in the packet event</source>
        <translation>패킷 처리 중 오류로 캡처가 끝났습니다</translation>
    </message>
    <message>
        <source>Read failed</source>
        <translation>읽기 실패</translation>
    </message>
    <message>
        <source>the adapter disappeared</source>
        <translation>어댑터가 사라졌습니다</translation>
    </message>
    <message>
        <source>the adapter went down</source>
        <translation>어댑터가 꺼졌습니다</translation>
    </message>
    <message>
        <source>reading failed</source>
        <translation>읽기 실패</translation>
    </message>
    <message>
        <source>cannot write the capture stream</source>
        <translation>캡처 스트림을 쓸 수 없습니다</translation>
    </message>
    <message>
        <source>poll failed</source>
        <translation>대기(poll) 실패</translation>
    </message>
    <message>
        <source>Cannot load libpcap</source>
        <translation>libpcap 을 불러올 수 없습니다</translation>
    </message>
    <message>
        <source>not a network adapter of this computer</source>
        <translation>이 컴퓨터의 네트워크 어댑터가 아닙니다</translation>
    </message>
    <message>
        <source>StartCapture is not possible on a capture thread</source>
        <translation>캡처 스레드에서는 캡처를 시작할 수 없습니다</translation>
    </message>
    <message>
        <source>A capture runs already</source>
        <translation>캡처가 이미 실행 중입니다</translation>
    </message>
    <message>
        <source>The capture helper was killed by signal</source>
        <translation>캡처 도우미가 신호로 강제 종료되었습니다. 신호</translation>
    </message>
    <message>
        <source>libpcap lacks pcap_fopen_offline</source>
        <translation>libpcap에 pcap_fopen_offline이 없습니다</translation>
    </message>
</context>
<context>
    <name>LineFilter</name>
    <message>
        <source>a quote is not closed</source>
        <translation>따옴표가 닫히지 않았습니다</translation>
    </message>
    <message>
        <source>kind: takes chat or system</source>
        <translation>kind: 에는 chat 또는 system 만 쓸 수 있습니다</translation>
    </message>
    <message>
        <source>a parenthesis is not closed</source>
        <translation>괄호가 닫히지 않았습니다</translation>
    </message>
    <message>
        <source>a parenthesis is closed that was not opened</source>
        <translation>열리지 않은 괄호가 닫혔습니다</translation>
    </message>
    <message>
        <source>%1 needs a term after it</source>
        <translation>%1 뒤에 조건이 있어야 합니다</translation>
    </message>
    <message>
        <source>%1 needs a term before it</source>
        <translation>%1 앞에 조건이 있어야 합니다</translation>
    </message>
    <message>
        <source>%1: needs a name</source>
        <translation>%1: 에는 이름이 필요합니다</translation>
    </message>
    <message>
        <source>%1: takes a date as 2027-01-04 or 2027-01-04 18:00</source>
        <translation>%1: 에는 2027-01-04 또는 2027-01-04 18:00 처럼 날짜를 씁니다</translation>
    </message>
</context>
<context>
    <name>murmel::TArchiveDialog</name>
    <message>
        <source>Archive</source>
        <translation>보관함</translation>
    </message>
    <message>
        <source>&amp;Keep every shown line in the archive</source>
        <translation>보이는 모든 줄을 보관함에 보관(&amp;K)</translation>
    </message>
    <message>
        <source>no limit</source>
        <translation>제한 없음</translation>
    </message>
    <message>
        <source> days</source>
        <translation>일</translation>
    </message>
    <message>
        <source> MiB</source>
        <translation> MiB</translation>
    </message>
    <message>
        <source>Stored in %1</source>
        <translation>저장 위치: %1</translation>
    </message>
    <message>
        <source>Older sessions are removed in the background, whole, once a limit is passed.</source>
        <translation>제한을 넘으면 오래된 세션부터 세션 단위로 백그라운드에서 지웁니다.</translation>
    </message>
    <message>
        <source>Keep &amp;for at most:</source>
        <translation>보관 기간 최대(&amp;F):</translation>
    </message>
    <message>
        <source>Keep at most &amp;this much:</source>
        <translation>보관 용량 최대(&amp;T):</translation>
    </message>
</context>
<context>
    <name>murmel::TArchiveHook</name>
    <message>
        <source>The archive is off: no line is stored.</source>
        <translation>보관함이 꺼져 있습니다: 줄을 보관하지 않습니다.</translation>
    </message>
    <message>
        <source>The archive cannot be opened (%1): lines are shown, not stored.</source>
        <translation>보관함을 열 수 없습니다 (%1): 줄은 보이지만 보관되지 않습니다.</translation>
    </message>
    <message>
        <source>The archive cannot be written (%1): lines are shown, not stored.</source>
        <translation>보관함에 쓸 수 없습니다 (%1): 줄은 보이지만 보관되지 않습니다.</translation>
    </message>
    <message>
        <source>The archive&apos;s disk is full: new lines are shown, not stored.</source>
        <translation>보관함의 디스크가 가득 찼습니다: 새 줄은 보이지만 보관되지 않습니다.</translation>
    </message>
    <message>
        <source>The archive was damaged: it was moved to %1 and a new one started.</source>
        <translation>보관함이 손상되었습니다: %1(으)로 옮기고 새 보관함을 시작했습니다.</translation>
    </message>
    <message>
        <source>The archive was made by a newer version of this program: lines are not stored.</source>
        <translation>보관함이 이 프로그램의 더 새로운 버전으로 만들어졌습니다: 줄을 보관하지 않습니다.</translation>
    </message>
    <message>
        <source>Unable to write to %1</source>
        <translation>%1에 쓸 수 없습니다</translation>
    </message>
    <message>
        <source>----- Earlier, from the archive: %1, %2 -----</source>
        <translation>----- 이전 대화, 보관함에서: %1, %2 -----</translation>
    </message>
    <message>
        <source>----- End of the earlier lines -----</source>
        <translation>----- 이전 대화 끝 -----</translation>
    </message>
    <message>
        <source>&amp;History...</source>
        <translation>기록(&amp;H)...</translation>
    </message>
    <message>
        <source>&amp;Archive...</source>
        <translation>보관함(&amp;A)...</translation>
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
        <source>the adapter delivers no more</source>
        <translation>어댑터에서 더 이상 받는 것이 없습니다</translation>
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
        <translation>%2줄 중 %1줄 표시, %3줄 밀려남 | 프레임 %4개, %5개 누락</translation>
    </message>
    <message>
        <source>Reading %1 ended early: %2; %3 frames read</source>
        <translation>%1 읽기가 일찍 끝남: %2; 프레임 %3개 읽음</translation>
    </message>
    <message>
        <source>While the window is not active, each such line that arrives is also shown as a desktop notification.</source>
        <translation>창이 활성 상태가 아닐 때 이런 줄이 들어오면 데스크톱 알림으로도 보여 줍니다.</translation>
    </message>
    <message>
        <source>While the window is not active, each such line that arrives is also shown as a message of the system tray.</source>
        <translation>창이 활성 상태가 아닐 때 이런 줄이 들어오면 시스템 트레이의 메시지로도 보여 줍니다.</translation>
    </message>
    <message>
        <source>No desktop notification service runs and there is no system tray: such lines are only marked.</source>
        <translation>데스크톱 알림 서비스가 실행 중이 아니고 시스템 트레이도 없습니다: 이런 줄은 표시만 됩니다.</translation>
    </message>
    <message>
        <source>Highlight words</source>
        <translation>강조할 낱말</translation>
    </message>
    <message>
        <source>Lines that hold one of these words (upper or lower case alike) are marked. %1

Words, separated by commas:</source>
        <translation>이 낱말 가운데 하나가 든 줄은 (대소문자 구분 없이) 표시됩니다. %1

낱말 (쉼표로 구분):</translation>
    </message>
    <message>
        <source>One file at a time: %1 files were dropped; drop one capture file.</source>
        <translation>한 번에 파일 하나만 읽습니다: 파일 %1개를 놓았습니다. 캡처 파일 하나만 놓으십시오.</translation>
    </message>
    <message>
        <source>Start ended the reading of %1.</source>
        <translation>시작을 눌러 %1 읽기를 끝냈습니다.</translation>
    </message>
    <message>
        <source>Not started: %1.%2</source>
        <translation>시작하지 못함: %1.%2</translation>
    </message>
    <message>
        <source>The capture ended: %1.%2</source>
        <translation>캡처가 끝났습니다: %1.%2</translation>
    </message>
    <message>
        <source>----- %1, read %2 -----</source>
        <translation>----- %1, %2에 읽음 -----</translation>
    </message>
    <message>
        <source>----- End on %1, %2 -----</source>
        <translation>----- 끝남: %1, %2 -----</translation>
    </message>
    <message>
        <source> (checksums not filled in: taken as good)</source>
        <translation> (체크섬 미기재: 정상으로 처리)</translation>
    </message>
    <message>
        <source>No capture: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</source>
        <translation>캡처 불가: 패킷 드라이버 Npcap이 설치되어 있지 않습니다 (https://npcap.com): System32\Npcap에도 System32에도 wpcap.dll이 없습니다.</translation>
    </message>
    <message>
        <source>Cannot read %1: the packet driver Npcap is not installed (https://npcap.com): no wpcap.dll in System32\Npcap or System32.</source>
        <translation>%1을(를) 읽을 수 없습니다: 패킷 드라이버 Npcap이 설치되어 있지 않습니다 (https://npcap.com): System32\Npcap에도 System32에도 wpcap.dll이 없습니다.</translation>
    </message>
    <message>
        <source>The packet driver Npcap lets only administrators capture (its administrators-only option): start murmel-view as administrator, or install Npcap without that option.</source>
        <translation>패킷 드라이버 Npcap이 관리자만 캡처하도록 설치되어 있습니다 (관리자 전용 옵션): murmel-view를 관리자 권한으로 실행하거나, 그 옵션 없이 Npcap을 다시 설치하십시오.</translation>
    </message>
</context>
<context>
    <name>murmel::THistoryPanel</name>
    <message>
        <source>History</source>
        <translation>기록</translation>
    </message>
    <message>
        <source>Search the archive: text, speaker:NAME, today ...</source>
        <translation>보관함 검색: 글, speaker:이름, today ...</translation>
    </message>
    <message>
        <source>Text anywhere in a line, speaker:NAME, channel:NAME, kind:chat or kind:system; or, and, not or -TERM, ( ); after:2027-01-01, before:2027-01-04 18:00, today, yesterday; &quot;quotes&quot; hold blanks. Enter searches.</source>
        <translation>줄 어디든 있는 글, speaker:이름, channel:이름, kind:chat 또는 kind:system; or, and, not 또는 -조건, ( ); after:2027-01-01, before:2027-01-04 18:00, today, yesterday; &quot;따옴표&quot;는 빈칸을 담습니다. Enter로 검색합니다.</translation>
    </message>
    <message>
        <source>Search expression</source>
        <translation>검색식</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>시각</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>채널</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>말한 이</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>내용</translation>
    </message>
    <message>
        <source>Results, newest first</source>
        <translation>결과, 최신순</translation>
    </message>
    <message>
        <source>Line in its session</source>
        <translation>세션 안의 줄</translation>
    </message>
    <message>
        <source>The line in its context</source>
        <translation>앞뒤 줄과 함께 본 줄</translation>
    </message>
    <message>
        <source>&amp;Load into the log</source>
        <translation>로그로 불러오기(&amp;L)</translation>
    </message>
    <message>
        <source>Append this line&apos;s session to the log, marked as earlier</source>
        <translation>이 줄의 세션을 이전 대화로 표시하여 로그 끝에 덧붙입니다</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>닫기</translation>
    </message>
    <message>
        <source>The archive %1 cannot be read: %2</source>
        <translation>보관함 %1을(를) 읽을 수 없습니다: %2</translation>
    </message>
    <message>
        <source>Not searched: %1.</source>
        <translation>검색하지 않았습니다: %1.</translation>
    </message>
    <message>
        <source>No stored line matches.</source>
        <translation>맞는 보관된 줄이 없습니다.</translation>
    </message>
    <message numerus="yes">
        <source>%n line(s) found.</source>
        <translation>
            <numerusform>%n줄을 찾았습니다.</numerusform>
        </translation>
    </message>
    <message>
        <source>Newest first; more come as you scroll.</source>
        <translation>최신순입니다. 스크롤하면 더 읽어옵니다.</translation>
    </message>
    <message>
        <source>Searching...</source>
        <translation>찾는 중...</translation>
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
    <message>
        <source>Show only this speaker</source>
        <translation>이 사람의 말만 보기</translation>
    </message>
    <message>
        <source>Show only this channel</source>
        <translation>이 채널만 보기</translation>
    </message>
    <message>
        <source>Show only this speaker: %1</source>
        <translation>이 사람의 말만 보기: %1</translation>
    </message>
    <message>
        <source>Show only this channel: %1</source>
        <translation>이 채널만 보기: %1</translation>
    </message>
</context>
<context>
    <name>murmel::TLogFilterBar</name>
    <message>
        <source>Close the filter and show every line (Esc)</source>
        <translation>거르기를 닫고 모든 줄 보기 (Esc)</translation>
    </message>
    <message>
        <source>Filter: words, speaker:NAME, channel:NAME, -word, a or b</source>
        <translation>거르기: 낱말, speaker:이름, channel:이름, -낱말, a or b</translation>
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
        <translation>맞는 줄만 보입니다. 대소문자는 가리지 않고, 나란히 쓴 조건은 모두 맞아야 합니다:
• 낱말: 줄 어디에든 있는 글
• &quot;따옴표 친 구절&quot;: 그 낱말들이 함께 있는 글
• speaker:이름, channel:이름: 채팅 줄의 말한 사람 또는 채널 (speaker:&quot;두 낱말&quot;)
• kind:chat, kind:system: 채팅 줄, 또는 그 밖의 모든 줄
• -조건 또는 not 조건: 조건에 맞지 않는 줄
• a or b: 둘 중 하나라도 맞는 줄
• ( ): 조건 묶기, 예: (speaker:민수 or speaker:지영) -안녕</translation>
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
    <message>
        <source>Lines below the ones you read; click (or press Ctrl+End) to go to the newest line and follow it again</source>
        <translation>읽고 있는 줄 아래의 줄: 누르면 (또는 Ctrl+End) 가장 새 줄로 가서 다시 따라갑니다</translation>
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
        <source>&amp;Filter...</source>
        <translation>거르기(&amp;F)...</translation>
    </message>
    <message>
        <source>%1 (murmel-view) %2

Shows the chat that a chat client on this computer receives, read from the network traffic.

Free software under the MIT licence (Expat).
Project page: %5

Qt %3
%4</source>
        <translation>%1 (murmel-view) %2

이 컴퓨터의 채팅 클라이언트가 받는 채팅을 네트워크 트래픽에서 읽어 보여 줍니다.

MIT 사용권(Expat)의 자유 소프트웨어입니다.
프로젝트 페이지: %5

Qt %3
%4</translation>
    </message>
    <message>
        <source>Follow the &amp;newest line</source>
        <translation>최신 줄 따라가기(&amp;N)</translation>
    </message>
    <message>
        <source>Close the find and filter bars</source>
        <translation>찾기 줄과 거르기 줄 닫기</translation>
    </message>
    <message>
        <source>&amp;Highlight words...</source>
        <translation>강조할 낱말(&amp;H)...</translation>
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
