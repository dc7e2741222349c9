<?php
// The stand-in's backup address with its reply in the content coding deflate.
$output_coding = 'deflate';
require __DIR__ . '/../db_zaloha.php';
