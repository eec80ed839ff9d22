#!/usr/bin/env python3
"""Writes the hand-made seed corpora of the fuzz targets into corpus/<target>/.

Each seed is a valid input or a near-valid one (one field cut short, a count
too large, a wrong version), spelt out field by field from the formats. Run it
again after changing a seed; the files it writes are kept in git. Findings of
the fuzzers are copied into corpus/<target>/ by hand under a name that says
what they found, and this script leaves them alone.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u16be(v): return struct.pack('>H', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def s16(text): b = text.encode('latin-1') if isinstance(text, str) else text; return u16(len(b)) + b
def s32(text): b = text.encode('latin-1'); return u32(len(b)) + b


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode('utf-8')
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


# ---- Note records --------------------------------------------------------------

def note_head(ident=1, sender='pc1', title='Hi'):
    return (u16(ident) + s16(sender) + u32(0xFFFFFFFF) + u32(2) + u32(300) + u32(200) +
            u32(0xD3EAED) + u32(0x63B3BE) + u32(0xFF0000) + u16(1) + u8(0) + u8(2) + s16(title) + u8(1) + u8(0))


def note_tail():
    return (u16(0x0300) + s16('a;') + s16('') + s16('b') + u32(7) + s16('c;') + s16('d') + s16('') +
            s16('All') + s16('e') + s16('f'))


full = note_head() + note_tail()
write('noterecord', 'full', full)
write('noterecord', 'head_only', note_head(2, '', 'T'))
write('noterecord', 'two_records', full + note_head(3, 'pc2', 'Second') + note_tail())
write('noterecord', 'tail_cut', note_head() + note_tail()[:9])
write('noterecord', 'sender_too_long', u16(1) + u16(0x4000) + b'pc')

# ---- Machine reports -----------------------------------------------------------

def hardware(drives=1, printers=1, classes=2, name='pc01'):
    b = s16('x86') + s16('2 MHz') + s16('AMD') + u16(4) + f32(512.0) + s16('Linux')
    b += u32(6) + u32(1) + u32(258) + s16('12') + s16('') + s16('') + s16('Org') + s16('Owner')
    b += s16('10.0.0.7') + s16(name) + s16('ann')
    b += u8(drives) + b''.join(s16('/') + f32(1.5) + f32(0.25) + s16('Hard Drive') for _ in range(drives))
    b += u8(printers) + b''.join(s16('lp') + s16('/dev/lp0') + u8(1) + s16('Local') + s16('Idle')
                                 for _ in range(printers))
    b += s16('1 Days, 2 Hours, 3 Minutes')
    b += u8(classes)
    if classes >= 1:
        b += s16('Net') + u8(1) + s16('eth') + s16('e0') + s16('') + u32(1) + u32(0x12345678)
    if classes >= 2:
        b += s16('USB') + u8(0)
    return b


def software(*names):
    return u16(len(names)) + b''.join(s16(n) for n in names)


def report(hw, sw, count=2):
    return u16(count) + u16(len(hw)) + hw + u16(len(sw)) + sw


golden = report(hardware(), software('vim', 'zsh', 'Mozilla Firefox'))
write('machinereport', 'golden', golden)
write('machinereport', 'machine_file', u16(len(golden)) + golden)
write('machinereport', 'no_lists', report(hardware(0, 0, 0), software()))
write('machinereport', 'three_blocks', report(hardware(), software('a')) + u16(1) + b'\xAA')
write('machinereport', 'hardware_cut', report(hardware()[:40], software('vim')))
write('machinereport', 'software_count_too_big', report(hardware(), u16(0xFFFF) + s16('x')))
write('machinereport', 'one_block', u16(1) + u16(len(hardware())) + hardware())

# The licence table's count: a byte of options (bit 0: merge with a stored
# list; the rest picks the threads of the chunks), then machine files.
def machine_file(r):
    return u16(len(r)) + r


def machines(options, *reports):
    return u8(options) + b''.join(machine_file(r) for r in reports)


no_name = report(hardware()[:0] + s16('') * 3 + u16(0) + f32(0) + s16(''), software('gcc'))
write('softwarecount', 'golden', machines(0, golden))
write('softwarecount', 'same_name_twice', machines(0, report(hardware(), software('Vim', 'vim', 'VIM'))))
write('softwarecount', 'no_system_name', machines(0, no_name))
write('softwarecount', 'names_cut', machines(0, report(hardware(), software('vim', 'zsh')[:-2])))
write('softwarecount', 'several', machines(
    0x2A, golden, report(hardware(name='pc02'), software('Vim', 'gcc', 'zsh')),
    report(hardware(name='pc03'), software('VIM', 'vim', '')), no_name,
    report(hardware(name='pc04'), software('Zsh', 'mozilla firefox')), golden))
write('softwarecount', 'merged', machines(
    0x55, report(hardware(name='pc02'), software('vim', 'Retired', 'tcl')), golden,
    report(hardware(name='pc05'), software('tcl', 'TCL'))))
write('softwarecount', 'damaged', machines(
    0x13, golden, report(hardware(name='pc06'), software('vim', 'zsh')[:-2]),
    golden[:30], report(hardware(name='pc07'), software('gcc'))) + b'\x05')

# ---- Query records -------------------------------------------------------------

def query(criteria=None, flag=0xFF, names=()):
    criteria = criteria or {}
    fields = [criteria.get(i, '*') for i in range(36)]
    b = b''.join(s16(f) for f in fields[:25]) + u8(flag) + b''.join(s16(f) for f in fields[25:])
    return b + u16(len(names)) + b''.join(s16(n) for n in names)


def with_report(q, r):
    return u16(len(q)) + q + r


write('queryrecord', 'any', with_report(query(), golden))
write('queryrecord', 'software', with_report(query(names=('vim', 'Mozilla*')), golden))
write('queryrecord', 'quantities', with_report(
    query({1: '1 MHz', 3: '2', 4: '256', 17: '1', 19: '1.5', 20: '0.25', 27: '0 Days, 1 Hours, 0 Minutes'}), golden))
write('queryrecord', 'texts', with_report(query({0: 'x?6', 5: 'lin*', 14: '10.*.7', 15: 'PC01'}), golden))
write('queryrecord', 'devices', with_report(query({29: 'Net', 31: 'eth', 34: '1', 35: '305419896'}), golden))
write('queryrecord', 'printer', with_report(query({23: 'lp', 25: 'Local'}, flag=1), golden))
write('queryrecord', 'record_cut', with_report(query()[:-3], golden))
write('queryrecord', 'record_alone', query({0: '*86'}))

# ---- The relay's header buffer -------------------------------------------------

def note_header(version=0x0300, sender='pc1', to='pc2;pc3;', cc='', bcc='', r1=0, r2=0):
    b = u16be(version) + s16(sender) + s16(to)
    if version >= 0x0300:
        b += s16(cc) + s16(bcc) + u32(r1) + u32(r2)
    return b


write('noteheader', 'full', note_header(cc='pc4', bcc=';;pc5;'))
write('noteheader', 'old_version', note_header(0x0200, to='pc2'))
write('noteheader', 'empty_lists', note_header(to=''))
write('noteheader', 'cut_in_reserved', note_header()[:-5])
write('noteheader', 'to_too_long', u16be(0x0300) + s16('pc1') + u16(0xFFFF) + b'pc2')

# ---- Credentials, SET_SOFTWARE_INFO entries, password file ---------------------

write('credentials', 'admin', s16('admin') + s16('abNANd1rDfiNc'))
write('credentials', 'wrong_user', s16('Admin\0x') + s16('abNANd1rDfiNc'))
write('credentials', 'empty', s16('') + s16(''))
write('credentials', 'hash_cut', s16('admin') + u16(13) + b'abJ')

write('passwdfile', 'one_account', u32(0) + u32(1) + s16('admin') + s16('abNANd1rDfiNc'))
write('passwdfile', 'two_accounts', u32(0) + u32(2) + s16('guest') + s16('ab01234567890') + s16('ADMIN') +
      s16('abNANd1rDfiNc'))
write('passwdfile', 'no_accounts', u32(0) + u32(0))
write('passwdfile', 'count_too_big', u32(0) + u32(0xFFFFFFFF) + s16('admin') + s16('x'))
write('passwdfile', 'nul_in_name', u32(0) + u32(1) + s16('admin\0') + s16('abNANd1rDfiNc'))


def entry(flag, name, licences, limit):
    return u8(flag) + s16(name) + u32(licences) + u32(limit)


write('swentries', 'one', u32(1) + entry(1, 'vim', 5, 4))
write('swentries', 'three', u32(3) + entry(0, 'Zsh', 0xFFFFFFFF, 2) + entry(1, 'gcc', 1, 1) + entry(1, 'nano', 0, 0))
write('swentries', 'count_too_big', u32(5000) + entry(1, 'vim', 5, 4))
write('swentries', 'name_cut', u32(1) + u8(1) + u16(9) + b'vi')


def store_record(flag, name, installed, licences, limit, pcs):
    return u8(flag) + s16(name) + u32(installed) + u32(licences) + u32(limit) + s32(pcs)


store = u32(0) + u32(3) + store_record(1, 'gcc', 0, 0xFFFFFFFF, 3, '') + \
    store_record(1, 'vim', 2, 2, 2, 'pc1;pc2;') + store_record(0, 'Zsh', 1, 1, 1, 'pc1;')
write('licencestore', 'three', store)
write('licencestore', 'same_name_twice', u32(0) + u32(2) + store_record(1, 'vim', 1, 1, 1, 'a;') +
      store_record(1, 'VIM', 1, 9, 9, 'b;'))
write('licencestore', 'pcs_too_long', u32(0) + u32(1) + u8(1) + s16('vim') + u32(1) * 3 + u32(0xFFFFFFF0) + b'pc1;')
write('licencestore', 'count_too_big', u32(0) + u32(1000) + store_record(1, 'vim', 1, 1, 1, 'a;'))

# ---- Alert settings, server.conf, hosts list -----------------------------------

def alerts(notes='pc1;pc2', mail='admin@example.com', kind=1, smtp='mail.example.com', sender='ostrel@example.com'):
    return u32(0) + s16(notes) + s16(mail) + u32(kind) + s16(smtp) + s16(sender)


write('alertinfo', 'smtp', alerts())
write('alertinfo', 'empty_texts', alerts('', '', 0, '', ''))
write('alertinfo', 'bad_mail_type', alerts(kind=7))
write('alertinfo', 'recipients_only', alerts()[:20])
write('alertinfo', 'rtf_specials', alerts('{\\rtf1}\x01\xe9'))

write('serverconfig', 'default', '# The following parameters are added by default.\r\n# Change them wherever applicable.\r\n'
      '\r\nLogPath=.\\log\r\n\r\nDatabasePath=.\\db\r\n\r\n# Auto configuration ends here.\r\n\r\n')
write('serverconfig', 'every_key', 'LogPath=/var/log/ostrel\nDatabasePath=db\\\nReportPath=\n'
      'NetworkAddr=10.0.0.0/24\nNeighbourhoodList=hosts.list\nMaxNoteBodySize=1048576\n')
write('serverconfig', 'bad_values', 'NetworkAddr=10.0.0.0\nNetworkAddr=999.1.1.1/99999999999\nMaxNoteBodySize=0\n'
      'MaxNoteBodySize=99999999999\nMaxNoteBodySize=12a\nlogpath=x\nLogPath\n LogPath=y\n=\n')

write('hostslist', 'domains', '# machines of the office\npc0 above every domain\n[WORKGROUP]\n'
      'pc1   Reception desk\n\\\\pc2\tStore room\r\n\n[ OTHER ]\npc3\n[]\n[x\n')
write('hostslist', 'blanks', '  \t\n\t[D]\t\n \\\\ \n')

# ---- ICMP ----------------------------------------------------------------------
# The first byte: bit 0 raw socket (IP header in front), bit 1 from the target,
# bit 2 identifier checked. Ours: identifier 0x1234, sequence 0x0042, target
# 127.0.0.1.

def ip_header(proto=1, src=b'\x7f\x00\x00\x01', dst=b'\x7f\x00\x00\x01', ihl=5):
    return bytes([0x40 | ihl, 0]) + u16be(20 + 8) + b'\0\0\0\0' + bytes([64, proto]) + b'\0\0' + src + dst + \
        b'\0' * (4 * ihl - 20)


echo_request = bytes([8, 0, 0, 0]) + u16be(0x1234) + u16be(0x0042)
echo_reply = bytes([0, 0, 0, 0]) + u16be(0x1234) + u16be(0x0042)
unreachable = bytes([3, 1, 0, 0, 0, 0, 0, 0]) + ip_header() + echo_request
write('icmp', 'reply_datagram', bytes([6]) + echo_reply)
write('icmp', 'reply_raw', bytes([7]) + ip_header() + echo_reply)
write('icmp', 'unreachable_datagram', bytes([4]) + unreachable)
write('icmp', 'unreachable_raw_options', bytes([5]) + ip_header(ihl=6) + bytes([3, 1, 0, 0, 0, 0, 0, 0]) +
      ip_header(ihl=7) + echo_request)
write('icmp', 'reply_from_elsewhere', bytes([4]) + echo_reply)
write('icmp', 'unreachable_cut', bytes([4]) + unreachable[:30])

# ---- History calendars and settings --------------------------------------------

write('calendar', 'fixture', '/*\n * comment\n * 03/14\tnot an item\n */\n#include <calendar.none>\nLANG=UTF-8\n'
      '03/14\tPi Day is first celebrated in San Francisco, 1988\n03/14\tFirst US patent for a cotton gin granted\n'
      '\tto Eli Whitney,\n\t1794\n03/14*\tEquinox watch: skies over the plain\n'
      'Mar 14\tThe Caf\u00e9 opens at https://example.org/cafe today, 1921\n3/14\tShort date form, 2001\n'
      '14/03\tDay and month swapped, 1999\n03/FriLast\tA moving day\n02/29\tLeap day item, 1504\r\n')
write('calendar', 'odd_text', '01/01\tLabel: http://a ftp://b text, 12345\n12/31\t\u20ac\u0100 \xff, 1\n'
      'Dec 31\t: x\n01/01\t\xe9\n')
write('calendar', 'bad_utf8', b'01/02\t\xc3\x28 \xe2\x82 \xf0\x9f\x98\x80, 2020\n01/03\t\xed\xa0\x80\n\t\xc3')

write('historysettings', 'fixture', '# Settings\nport = 6900\ncalendar_dir = .\ndefault_host = localhost\n'
      'catalog.database = fixcat\ncatalog.user = cataloguer\ncatalog.password = catpass\n'
      'database.fixture__.files = calendar.fixture calendar.second\ndatabase.fixture__.user = reader\n'
      'database.fixture__.password = readpass\ndatabase.other__.files = calendar.second\n')
write('historysettings', 'bad_lines', 'port = 70000\ncalendar_dir = /cal\ncatalog.database = c\n'
      'database..files = a\ndatabase.x.y.files = ../a\ndatabase.a b.user = u\nno equals sign\n')
write('historysettings', 'later_keys', 'calendar_dir=/c\ncatalog.database=c\nfuture.key=1\ndatabase.d.colour=red\n')

# ---- The console's query reply -------------------------------------------------

write('queryreply', 'result', u16(0x1009) + s16('pc1;pc2;PC3'))
write('queryreply', 'empty_result', u16(0x1009) + u16(0))
write('queryreply', 'failed', u16(0x1010))
write('queryreply', 'other_code', u16(0x1008) + u16(3) + b'abc')
write('queryreply', 'names_cut', u16(0x1009) + u16(100) + b'pc1;')

# ---- Licence table replies (GET_SOFTWARE_INFO) ------------------------------------

def licence(flag, name, installed, licences, limit, pcs):
    return u8(flag) + s16(name) + u32(installed) + u32(licences) + u32(limit) + s32(pcs)


records = licence(1, 'bash', 2, 1, 1, 'pc1;pc2;') + licence(0, 'gimp', 1, 0xFFFFFFFF, 5, 'pc1;')
write('licencereply', 'table', u16(0x1022) + u16(0) + u32(2) + records)
write('licencereply', 'empty_table', u16(0x1022) + u16(0) + u32(0))
write('licencereply', 'wrong_password', u16(0x1022) + u16(0xFFFC))
write('licencereply', 'wrong_code', u16(0x1023) + u16(0) + u32(2) + records)
write('licencereply', 'count_top_bit', u16(0x1022) + u16(0) + u32(0x80000000) + records)
write('licencereply', 'count_past_cap', u16(0x1022) + u16(0) + u32(0x7FFFFFFF) + records)
write('licencereply', 'list_length_huge', u16(0x1022) + u16(0) + u32(1) + u8(1) + s16('bash') + u32(1) * 3
      + u32(0xFFFFFFFF) + b'pc1;')
write('licencereply', 'third_record_cut', u16(0x1022) + u16(0) + u32(3) + records + u8(0) + u16(9) + b'lib')


# ---- Remote-install jobs -------------------------------------------------------

def job(copy, run, seq=7, ident='j1'):
    return u32(seq) + s16(ident) + u16(len(copy)) + b''.join(s16(f) for f in copy) + \
        u16(len(run)) + b''.join(s16(f) for f in run)


write('copyexecjob', 'no_files', job([], []))
write('copyexecjob', 'files', job(['/srv/soft/a.txt', '\\\\fs\\soft\\tools\\b.exe'], ['/srv/soft/setup.sh', '']))
write('copyexecjob', 'escapes', job(['/srv/soft/../etc/passwd', '/srv/soft/', '\\\\fs\\soft\\..\\x'], ['/srv/soft/.']))
write('copyexecjob', 'id_cut', u32(7) + u16(5) + b'j1')
write('copyexecjob', 'count_too_big', u32(7) + s16('j1') + u16(3) + s16('/srv/soft/a'))

# ---- Machine lists and machine reports, as the console reads them -----------------
# The first byte picks the reply: 0 MACHINE_STATUS, 1 MACHINE_INFO.

entries = s16('PC01') + s16('Windows XP') + u16(0x1004) + s16('pc02') + s16('Debian GNU/Linux 12') + u16(0x4002)
write('machinereplies', 'status', u8(0) + u16(0x2007) + u16(2) + u16(len(entries)) + entries)
write('machinereplies', 'status_no_entry', u8(0) + u16(0x2007) + u16(0) + u16(0))
write('machinereplies', 'status_count_past_entries', u8(0) + u16(0x2007) + u16(3) + u16(len(entries)) + entries)
write('machinereplies', 'status_wrong_code', u8(0) + u16(0x2008) + u16(2) + u16(len(entries)) + entries)
hw, sw = hardware(), software('vim', 'zsh')
write('machinereplies', 'info', u8(1) + u16(0x2008) + u16(2) + u16(len(hw)) + hw + u16(len(sw)) + sw)
write('machinereplies', 'info_no_report', u8(1) + u16(0x2008) + u16(0))
write('machinereplies', 'info_three_blocks', u8(1) + u16(0x2008) + u16(3) + u16(len(hw)) + hw + u16(len(sw)) + sw
      + s16('xyz'))
write('machinereplies', 'info_hardware_cut', u8(1) + u16(0x2008) + u16(1) + u16(40) + hw[:40])
write('machinereplies', 'info_software_count_too_big', u8(1) + u16(0x2008) + u16(2) + u16(len(hw)) + hw + u16(4)
      + u16(0xFFFF) + s16('x'))

# ---- Note bodies (RTF) ---------------------------------------------------------

RTF_HEAD = ('{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fprq12\\fcharset0 Times New Roman;}}\n'
            '{\\colortbl ;\\red0\\green0\\blue0;}\n\\viewkind4\\uc1\\pard\\cf1\\f0\\fs20 ')
write('rtf', 'posting_frame', RTF_HEAD + 'a\\par\nb\\par\n}')
write('rtf', 'posting_frame_unescaped', RTF_HEAD + 'C:\\temp {draft} } { x\\par\n}')
write('rtf', 'alert', RTF_HEAD + 'Software: \\b Office\\b0\\par\nPS: \\b DO NOT REPLY\\b0\\par\n\\cf0\\f1\\par\n}')
write('rtf', 'rich_edit', '{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}'
      '{\\f1\\fnil\\fcharset2 Symbol;}}\r\n{\\colortbl ;\\red0\\green0\\blue255;}\r\n'
      '{\\*\\generator Riched20 5.50;}\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20 Caf\\\'e9\\tab 5\\u8364?\\line x\\par\r\n'
      '{\\pntext\\f1\\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\\'B7}}\\fi-200\\li200\\cf1\\b one\\par\r\n'
      '\\pard\\qc\\plain\\f0\\fs20 end\\par\r\n}\r\n')
write('rtf', 'picture_object', '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil Times New Roman;}}\\pard\\f0\\fs20 x'
      '{\\pict\\wmetafile8\\picw20\\pich20\\picwgoal300\\pichgoal300 0100090000031e00}\\par\r\n'
      '{\\object\\objemb{\\*\\objclass Package}{\\*\\objdata 0105000002000000}'
      '{\\result{\\pict\\dibitmap0\\picw1\\pich1 2800000001000000010000000100180000000000\\bin4 \x00\x01\x02\x03}}}\\par\r\n}')
write('rtf', 'unicode', '{\\rtf1\\uc2 a\\u-10179??\\u-8704??b\\uc0\\u937 c\\\'80\\\'81}')
write('rtf', 'plain_text', 'Dear all,\r\nthe server is down at all.\r\nLine 000001\nLine {2}\r\\par\t\xe9')

# ---- Embedded objects (Save Attachment) -----------------------------------------

def ansi(text): b = text.encode('latin-1') + b'\0'; return u32(len(b)) + b


def ole1(class_name, native):
    return u32(0x0501) + u32(2) + ansi(class_name) + u32(0) + u32(0) + u32(len(native)) + native


PACKAGE = (u16(2) + b'notes.txt\0' + b'C:\\notes.txt\0' + u16(0) + u16(3) + ansi('C:\\t.txt')
           + u32(5) + b'hello')


def compound(stream_name, stream):
    """A compound file of one stream in the mini stream: header, FAT, directory,
    mini FAT and the mini stream, 512 bytes each."""
    free = lambda n: b'\xff' * (4 * n)
    header = (b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' + bytes(16) + u16(0x3e) + u16(3) + u16(0xfffe) + u16(9)
              + u16(6) + bytes(6) + u32(0) + u32(1) + u32(1) + u32(0) + u32(0x1000) + u32(2) + u32(1)
              + u32(0xfffffffe) + u32(0) + u32(0) + free(108))
    fat = u32(0xfffffffd) + u32(0xfffffffe) * 3 + free(124)

    def entry(name, kind, child, start, length):
        utf16 = name.encode('utf-16-le') + b'\0\0'
        return (utf16 + bytes(64 - len(utf16)) + u16(len(utf16)) + u8(kind) + u8(1) + free(2) + u32(child)
                + bytes(36) + u32(start) + u32(length) + u32(0))
    unused = bytes(68) + free(3) + bytes(48)
    directory = (entry('Root Entry', 5, 1, 3, 64) + entry(stream_name, 2, 0xffffffff, 0, len(stream))
                 + unused + unused)
    mini_fat = u32(0xfffffffe) + free(127)
    return header + fat + directory + mini_fat + stream + bytes(512 - len(stream))


write('attachment', 'package', ole1('Package', PACKAGE))
write('attachment', 'package_in_storage', ole1('Package', compound('\x01Ole10Native', u32(len(PACKAGE)) + PACKAGE)))
write('attachment', 'storage', ole1('Word.Document.8', compound('WordDocument', b'body')))
write('attachment', 'package_link', ole1('Package', PACKAGE.replace(u16(0) + u16(3), u16(0) + u16(1))))

# ---- The note store's file "PostData" ----------------------------------------------

NONE = 0xffffffff
END = 0xfffffffe


def entry(name, kind, left=NONE, right=NONE, child=NONE, start=END, size=0):
    utf16 = name.encode('utf-16-le') + b'\0\0' if name else b''
    return (utf16 + bytes(64 - len(utf16)) + u16(len(utf16)) + u8(kind) + u8(1) + u32(left) + u32(right)
            + u32(child) + bytes(16 + 4 + 16) + u32(start) + u32(size) + u32(0))


def cfb(elements, one_chain=False):
    """A version 3 compound file: the FAT in sector 0, then the directory, the
    mini FAT and the mini stream (streams under 4096 bytes, in 64-byte
    sectors), then the large streams. `elements` are (name, kind, left, right,
    child, data) with the root first; a stream's data may instead be
    ('same', i), the chain and size of element i. With `one_chain` the mini
    stream and the large streams are one chain, each running on into the
    next, as one writer lays its files out."""
    big, small = [], []
    for e in elements[1:]:
        data = e[5]
        if isinstance(data, bytes) and data:
            (small if len(data) < 4096 else big).append(data)
    dir_sectors = (len(elements) + 3) // 4
    mini = b''
    mini_starts = {}
    for i, e in enumerate(elements):
        data = e[5]
        if isinstance(data, bytes) and 0 < len(data) < 4096:
            mini_starts[i] = len(mini) // 64
            mini += data + bytes(-len(data) % 64)
    mini_sectors = len(mini) // 64
    mini_fat = []
    for i, e in enumerate(elements):
        if i in mini_starts:
            n = (len(e[5]) + 63) // 64
            mini_fat += [mini_starts[i] + k + 1 for k in range(n - 1)] + [END]
    mini_fat_sectors = (len(mini_fat) + 127) // 128
    mini_stream_sectors = (len(mini) + 511) // 512
    fat = [0xfffffffd]
    def chain(n):
        first = len(fat)
        fat.extend([first + k + 1 for k in range(n - 1)] + [END])
        return first
    dir_first = chain(dir_sectors)
    mini_fat_first = chain(mini_fat_sectors) if mini_fat_sectors else END
    mini_first = chain(mini_stream_sectors) if mini_stream_sectors else END
    starts, sizes, body = {}, {}, b''
    for i, e in enumerate(elements):
        data = e[5]
        if isinstance(data, tuple):
            starts[i], sizes[i] = starts[data[1]], sizes[data[1]]
        elif i in mini_starts:
            starts[i], sizes[i] = mini_starts[i], len(data)
        elif data:
            starts[i], sizes[i] = chain((len(data) + 511) // 512), len(data)
            body += data + bytes(-len(data) % 512)
        else:
            starts[i], sizes[i] = END, 0
    assert len(fat) <= 128
    starts[0], sizes[0] = mini_first, len(mini)
    if one_chain:
        firsts = sorted({s for i, s in starts.items() if s != END and (i == 0 or i not in mini_starts)})
        for b in firsts[1:]:
            fat[b - 1] = b
    header = (b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' + bytes(16) + u16(0x3e) + u16(3) + u16(0xfffe) + u16(9) + u16(6)
              + bytes(6) + u32(0) + u32(1) + u32(dir_first) + u32(0) + u32(0x1000) + u32(mini_fat_first)
              + u32(mini_fat_sectors) + u32(END) + u32(0) + u32(0) + u32(NONE) * 108)
    directory = b''.join(entry(e[0], e[1], e[2], e[3], e[4], starts[i], sizes[i]) for i, e in enumerate(elements))
    directory += (bytes(64 + 4) + u32(NONE) * 3 + bytes(48)) * (4 * dir_sectors - len(elements))
    mini_fat_bytes = b''.join(u32(v) for v in mini_fat)
    mini_fat_bytes += u32(NONE) * (128 * mini_fat_sectors - len(mini_fat))
    return (header + b''.join(u32(v) for v in fat) + u32(NONE) * (128 - len(fat)) + directory + mini_fat_bytes
            + mini + bytes(-len(mini) % 512) + body)


def note_name(letter, number):
    return letter + '%9d' % number


RTF_NOTE = b'{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 Hello from pc2\\par\r\n}'
# Root; C 0 at the top with D 0 right of it, and C 1 / D 1 beside them.
TWO_NOTES = [('Root Entry', 5, NONE, NONE, 2, b''),
             (note_name('C', 0), 2, NONE, NONE, NONE, full),
             (note_name('C', 1), 2, 1, 3, NONE, note_head(1, 'pc3', 'Second') + note_tail()),
             (note_name('D', 0), 2, NONE, 4, NONE, RTF_NOTE),
             (note_name('D', 1), 2, NONE, NONE, NONE, RTF_NOTE * 40)]
write('postdata', 'two_notes', cfb(TWO_NOTES))
write('postdata', 'one_chain', cfb(TWO_NOTES[:3] + [(note_name('D', 0), 2, NONE, 4, NONE, bytes(range(256)) * 20),
                                                    (note_name('D', 1), 2, NONE, NONE, NONE, RTF_NOTE * 80)],
                                   one_chain=True))
write('postdata', 'foreign_storage', cfb([('Root Entry', 5, NONE, NONE, 1, b''),
                                          ('Foreign', 1, NONE, 2, 3, b''),
                                          (note_name('C', 0), 2, NONE, NONE, NONE, full),
                                          ('Data', 2, NONE, NONE, NONE, bytes(range(256)) * 20)]))
# The shape libgsf writes: every element the right sibling of the one before.
write('postdata', 'chained', cfb([('Root Entry', 5, NONE, NONE, 1, b'')] +
                                 [(note_name('C', i), 2, NONE, i + 2 if i < 29 else NONE, NONE, b'x')
                                  for i in range(30)]))
write('postdata', 'shared_sectors', cfb([('Root Entry', 5, NONE, NONE, 1, b''),
                                         ('A', 2, NONE, 2, NONE, bytes(5000)),
                                         ('B', 2, NONE, NONE, NONE, ('same', 1))]))
write('postdata', 'siblings_loop', cfb([('Root Entry', 5, NONE, NONE, 1, b''),
                                        ('A', 2, NONE, 2, NONE, b'a'),
                                        ('B', 2, NONE, 1, NONE, b'b')]))


# ---- Pictures of note bodies ---------------------------------------------------


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(width, height, chunks, colour=2, depth=8, interlace=0):
    header = struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, interlace)
    return b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', header) + b''.join(chunks) + png_chunk(b'IEND', b'')


ROWS = b'\x00\x01\x02\x03\x04\x05\x06'  # 2 x 1 RGB: a filter byte, two pixels
write('pngframe', 'frame', png(2, 1, [png_chunk(b'IDAT', zlib.compress(ROWS))]))
write('pngframe', 'ancillary', png(2, 1, [png_chunk(b'tEXt', b'Comment\0hi'),
                                          png_chunk(b'PLTE', bytes(6)), png_chunk(b'tRNS', bytes(6)),
                                          png_chunk(b'zTXt', b'Comment\0\0' + zlib.compress(b'A' * 4096)),
                                          png_chunk(b'IDAT', zlib.compress(ROWS)),
                                          png_chunk(b'tIME', bytes(7))]))
write('pngframe', 'tail', png(2, 1, [png_chunk(b'IDAT', zlib.compress(ROWS + bytes(65536)))]))
data = zlib.compress(ROWS)
write('pngframe', 'split', png(2, 1, [png_chunk(b'IDAT', data[:3]), png_chunk(b'IDAT', data[3:])]))
write('pngframe', 'interlaced', png(3, 3, [png_chunk(b'IDAT', zlib.compress(bytes(40)))], colour=0, depth=4, interlace=1))
write('pngframe', 'cut_short', png(2, 1, [png_chunk(b'IDAT', data[:-6])]))
