<?php
// Test accounts of the stand-in reminder service and its reply framing.
// Texts are Windows-1250 bytes, as the real service sends them.

const START_MARKER = "\x02\x00\x00\x00\x00";
const END_MARKER = "\x03\x00\x00\x00\x00";
const FIRST_TEXT_MARKER = "\x04\x00\x00\x00\x00";
const SECOND_TEXT_MARKER = "\x05\x00\x00\x00\x00";

// The one account allowed to download the database.
const BACKUP_OPERATOR = 'admin';

function service_accounts(): array {
    $demoDays = getenv('VELLAMONT_DEMO_DAYS');
    return [
        // Default account for a first run: user "tester", password "heslo".
        'tester' => [
            'password' => 'heslo',
            'days' => ($demoDays === false || $demoDays === '') ? '3' : $demoDays,
            // "Revize hasicích přístrojů" / "Kontrola komínu"
            'near' => "Revize hasic\xEDch p\xF8\xEDstroj\xF9\r\nKontrola kom\xEDnu",
            // "Školení BOZP"
            'next' => "\x8Akolen\xED BOZP",
        ],
        // A first run with no account set up yet: the demo command points the
        // program here and leaves user and password empty.
        '' => [
            'password' => '',
            'days' => ($demoDays === false || $demoDays === '') ? '3' : $demoDays,
            'near' => '',
            'next' => '',
        ],
        // A reminder for today.
        'dnes' => [
            'password' => 'heslo',
            'days' => '0',
            // "Zaplatit nájem" / "Odeslat hlášení"
            'near' => "Zaplatit n\xE1jem\r\nOdeslat hl\xE1\x9Aen\xED",
            'next' => 'Porada',
        ],
        // No reminder at all: an empty number before the texts.
        'nikdo' => ['password' => 'heslo', 'days' => '', 'near' => '', 'next' => ''],
        // Answers only after a pause (VELLAMONT_STALL_SECONDS, 5 by default).
        'pomalu' => ['password' => 'heslo', 'days' => '3', 'near' => '', 'next' => '', 'stall' => true],
        // The backup operator.
        BACKUP_OPERATOR => ['password' => 'heslo', 'days' => '12', 'near' => '', 'next' => ''],
        // "Dvořák" with password "žluť", both in Windows-1250.
        "Dvo\xF8\xE1k" => ['password' => "\x9Elu\x9D", 'days' => '7', 'near' => '', 'next' => ''],
    ];
}

// The account named by the posted nam and pas (the MD5 of its password), or null.
function authenticated_account(): ?array {
    $name = $_POST['nam'] ?? null;
    $digest = $_POST['pas'] ?? null;
    if (!is_string($name) || !is_string($digest)) return null;
    $accounts = service_accounts();
    if (!array_key_exists($name, $accounts)) return null;
    $account = $accounts[$name];
    if (!hash_equals(md5($account['password']), $digest)) return null;
    $account['name'] = $name;
    return $account;
}

// What the form carried, as hexadecimal bytes, so a test can check every byte.
function received_fields(): string {
    $line = 'received';
    foreach (['nam', 'pas', 'zob', 'neco'] as $field) {
        $line .= ' ' . $field . '=' . (isset($_POST[$field]) ? bin2hex((string)$_POST[$field]) : '-');
    }
    return $line . ' fields=' . count($_POST) . "\n";
}

function refuse(string $why): void {
    http_response_code(403);
    header('Content-Type: text/plain');
    echo $why, "\n";
}
