<?php
// The reply in a content coding, as a server that compresses its output puts
// one over what the script writes (for the backup, over the dump's own gzip
// member). The folders gzip/, deflate/ and br/ hold copies of the service's
// addresses that set $output_coding (service address ".../gzip" and so on):
// gzip and deflate are compressed by PHP's zlib as the output streams; br
// only names a coding the client cannot undo, over the bytes unchanged. The
// folder labelled/ sets $output_label_only as well: its backup address names
// gzip over the dump's member unchanged, as a service that sends
// gzencode($sql) with that header does.

function start_output_coding(): void {
    global $output_coding, $output_label_only;
    if (!isset($output_coding)) {
        return;
    }
    header('Content-Encoding: ' . $output_coding);
    $encodings = ['gzip' => ZLIB_ENCODING_GZIP, 'deflate' => ZLIB_ENCODING_DEFLATE];
    if (!isset($encodings[$output_coding]) || !empty($output_label_only)) {
        return;
    }
    $coder = deflate_init($encodings[$output_coding], ['level' => 6]);
    ob_start(function ($buffer, $phase) use ($coder) {
        return deflate_add($coder, $buffer, ($phase & PHP_OUTPUT_HANDLER_FINAL) ? ZLIB_FINISH : ZLIB_NO_FLUSH);
    }, 8192);
}
