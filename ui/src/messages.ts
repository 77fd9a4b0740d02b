// The three message maps that turn a failed command into the sentence the user
// sees. Each is a table read top to bottom; the first row that matches wins.
import { QQ_MAIL_DOMAIN } from './config';

// A row matches when every condition it names holds; a row naming none always matches.
interface Rule {
  reason?: string;
  status?: number;
  minStatus?: number;
  message: string;
}

function firstMatch(rules: readonly Rule[], status: number | undefined, reason: string | undefined): string {
  for (const rule of rules) {
    if (rule.reason !== undefined && rule.reason !== reason) continue;
    if (rule.status !== undefined && rule.status !== status) continue;
    if (rule.minStatus !== undefined && !(typeof status === 'number' && status >= rule.minStatus)) continue;
    return rule.message;
  }
  throw new Error('message table has no catch-all row');
}

// Reasons of the relay and the core that name their own sentence, whatever the status.
const CUSTOMER_REASONS: Readonly<Record<string, string>> = {
  QQ_EMAIL_REQUIRED: `请填写完整的 QQ 邮箱（域名为 ${QQ_MAIL_DOMAIN}）。`,
  PASSWORD_INVALID: '新密码至少 8 个字符，最多 72 个 UTF-8 字节。',
  CREDENTIALS_REQUIRED: '此账号已绑定邮箱，请补充邮箱和本站密码。',
  INVALID_CREDENTIALS: '邮箱或本站密码不正确。',
  EMAIL_CODE_INVALID: '验证码不正确，请检查后重试。',
  EMAIL_CODE_EXPIRED: '验证码已过期，请重新发送。',
  EMAIL_ALREADY_IN_USE: '邮箱已被使用，请登录已有账号后续充。',
  EMAIL_ALREADY_BOUND: '此账号已绑定邮箱，请刷新账号资料。',
  EMAIL_SERVICE_UNAVAILABLE: '邮件服务暂不可用，请稍后重试。',
  ACCOUNT_DISABLED: '账号已停用，请联系客服。',
  ACCOUNT_MISMATCH: '登录的账号与当前本地账号不一致，未替换本地凭据。',
  HTTPS_REQUIRED: '邮箱和密码操作需要 HTTPS 服务地址。旧 HTTP 账号请先联系部署方确认地址迁移。',
  SESSION_SAVE_FAILED: '无法保存新会话，请使用邮箱密码重新登录恢复。',
  SECURE_STORAGE_FAILED: '无法保存账号凭据，请使用邮箱密码或原卡密恢复登录。',
  ENDPOINT_UNAVAILABLE: '服务端版本不支持此功能，请联系管理员升级。',
};

const CUSTOMER_RULES: readonly Rule[] = [
  { reason: 'CONFIG_ERROR', message: '服务地址配置无效。' },
  { reason: 'SESSION_UNAVAILABLE', message: '账号凭据已变更或无法读取，请重新打开账号后重试。' },
  { reason: 'NETWORK_ERROR', message: '无法连接服务器，请检查地址和网络。' },
  { reason: 'INVALID_RESPONSE', message: '服务器没有返回可用的授权信息。' },
  { reason: 'INVALID_TOKEN', message: '账号授权已失效，请重新添加账号。' },
  { status: 401, message: '账号授权已失效，请重新添加账号。' },
  { reason: 'ACCOUNT_ALREADY_ADDED', message: '这个账号已经添加，无需重复激活。' },
  { reason: 'REDEEM_CODE_UNSUPPORTED_TYPE', message: '该兑换码不能用于客户端充值。' },
  { reason: 'REDEEM_CODE_INVALID', message: '该订阅兑换码配置无效，请联系管理员。' },
  { status: 400, message: '兑换码或请求参数格式不正确，请检查后重试。' },
  { status: 403, reason: 'DEVICE_MISMATCH', message: '该兑换码已绑定其他设备，请联系客服处理换机。' },
  { status: 403, message: '该兑换码已绑定其他设备或当前服务禁止自助激活，请联系部署方。' },
  { status: 404, reason: 'REDEEM_CODE_NOT_FOUND', message: '兑换码不存在，请检查输入。' },
  { status: 409, reason: 'REDEEM_CODE_USED', message: '兑换码已使用，请更换兑换码或联系客服。' },
  { status: 409, reason: 'REDEEM_CODE_EXPIRED', message: '兑换码已过期，请更换兑换码。' },
  { status: 409, reason: 'REDEEM_CODE_LOCKED', message: '兑换码正在处理中，请稍后重试。' },
  { status: 429, message: '请求过于频繁，请等待后再试。' },
  { minStatus: 500, message: '服务暂时无法完成操作，请稍后重试。' },
  { message: '服务器未能完成操作。' },
];

const GROUP_RULES: readonly Rule[] = [
  { reason: 'SESSION_UNAVAILABLE', message: sharedWithCustomerMap('SESSION_UNAVAILABLE') },
  { reason: 'SESSION_SAVE_FAILED', message: sharedWithCustomerMap('SESSION_SAVE_FAILED') },
  { reason: 'CUSTOMER_API_KEY_NOT_UNIQUE', message: '无法唯一识别有效的客户 API 密钥，请联系管理员。' },
  { reason: 'CONFIG_ERROR', message: '服务地址配置无效。' },
  { reason: 'NETWORK_ERROR', message: '无法连接服务器，请检查网络后重试。' },
  { reason: 'INVALID_RESPONSE', message: '服务器返回的分组信息无效。' },
  { reason: 'ENDPOINT_UNAVAILABLE', message: sharedWithCustomerMap('ENDPOINT_UNAVAILABLE') },
  { status: 400, message: 'API 密钥或分组参数无效。' },
  { status: 401, message: '账号授权已失效，请重新激活。' },
  { status: 403, message: '当前账号无权使用该分组。' },
  { status: 404, message: '未找到有效的客户 API 密钥。' },
  { status: 429, message: '操作过于频繁，请稍后重试。' },
  { minStatus: 500, message: '服务端暂时无法处理分组操作。' },
  { message: '无法完成 API 密钥分组操作。' },
];

// A failed rollback is looked for first: its text also holds the code of the step
// that failed, and must never read as that lesser failure.
const CODEX_CODES: readonly (readonly [string, string])[] = [
  ['CODEX_ROLLBACK_FAILED', '配置操作及自动回滚均失败，请勿启动 Codex，并联系技术支持。'],
  ['CODEX_HOME_UNAVAILABLE', '无法确定 Codex 配置目录。'],
  ['CODEX_PERMISSION_DENIED', 'Codex 配置目录不可写，请检查文件权限。'],
  ['CODEX_AUTH_INVALID', 'Codex auth.json 已损坏或格式无效。'],
  ['CODEX_CONFIG_INVALID', 'Codex 配置无效，未完成修改。'],
  ['CODEX_STATE_DB_BUSY', 'Codex 历史任务数据库正在使用，请关闭 Codex 后重试。'],
  ['CODEX_STATE_DB_INVALID', 'Codex 历史任务数据库不可用，未完成修改。'],
  ['CODEX_BACKUP_NOT_FOUND', '没有可用的官方配置备份。'],
  ['CODEX_BACKUP_INVALID', '官方配置备份缺失或已损坏。'],
  ['CODEX_RELAY_URL_INVALID', '无法从服务地址生成 Codex 转发地址。'],
  ['CODEX_WRITE_FAILED', '无法安全写入 Codex 配置。'],
  ['CODEX_OPERATION_LOCKED', 'Codex 配置操作锁不可用，请重启本程序后重试。'],
  ['CODEX_OPERATION_LOCK_INVALID', '应用数据目录中的 codex-operation.lock 不是普通文件，请删除它后重试。'],
  ['CODEX_OPERATION_RECORD_INVALID', '应用数据目录中的 codex-operation-record 是非空目录，请删除它后重试。'],
  [
    'CODEX_ACTIVE_ACCOUNT_INVALID',
    '应用数据目录中的 codex-active-account 不是普通文件，请重新应用或恢复官方配置；若它是目录，请先删除它。',
  ],
  ['CODEX_BACKUP_ENTRY_INVALID', '官方配置备份目录中有符号链接或特殊文件，请检查应用数据目录中的 codex-official-backup。'],
];
const CODEX_FALLBACK = 'Codex 配置操作失败，原配置未更改。';

// The customer map's sentence for a reason the group map shares with it.
function sharedWithCustomerMap(reason: string): string {
  return customerErrorMessage(undefined, reason);
}

export function customerErrorMessage(status: number | undefined, reason: string | undefined): string {
  if (reason && Object.hasOwn(CUSTOMER_REASONS, reason)) return CUSTOMER_REASONS[reason];
  return firstMatch(CUSTOMER_RULES, status, reason);
}

export function groupErrorMessage(status: number | undefined, reason: string | undefined): string {
  return firstMatch(GROUP_RULES, status, reason);
}

// Takes the rejection value of a Codex command, whatever it is.
export function codexErrorMessage(failure: unknown): string {
  const text = String(failure);
  for (const [code, message] of CODEX_CODES) {
    if (text.includes(code)) return message;
  }
  return CODEX_FALLBACK;
}
