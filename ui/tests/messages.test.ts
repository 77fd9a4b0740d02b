import { describe, expect, it } from 'vitest';
import { codexErrorMessage, customerErrorMessage, groupErrorMessage } from '../src/messages';

type Case = [status: number | undefined, reason: string | undefined, message: string];

describe('customerErrorMessage', () => {
  const cases: Case[] = [
    [400, 'QQ_EMAIL_REQUIRED', '请填写完整的 QQ 邮箱（域名为 qq.com）。'],
    [400, 'PASSWORD_INVALID', '新密码至少 8 个字符，最多 72 个 UTF-8 字节。'],
    [400, 'CREDENTIALS_REQUIRED', '此账号已绑定邮箱，请补充邮箱和本站密码。'],
    [401, 'INVALID_CREDENTIALS', '邮箱或本站密码不正确。'],
    [400, 'EMAIL_CODE_INVALID', '验证码不正确，请检查后重试。'],
    [400, 'EMAIL_CODE_EXPIRED', '验证码已过期，请重新发送。'],
    [409, 'EMAIL_ALREADY_IN_USE', '邮箱已被使用，请登录已有账号后续充。'],
    [409, 'EMAIL_ALREADY_BOUND', '此账号已绑定邮箱，请刷新账号资料。'],
    [503, 'EMAIL_SERVICE_UNAVAILABLE', '邮件服务暂不可用，请稍后重试。'],
    // A reason of the first table wins over any status.
    [500, 'ACCOUNT_DISABLED', '账号已停用，请联系客服。'],
    [409, 'ACCOUNT_MISMATCH', '登录的账号与当前本地账号不一致，未替换本地凭据。'],
    [0, 'HTTPS_REQUIRED', '邮箱和密码操作需要 HTTPS 服务地址。旧 HTTP 账号请先联系部署方确认地址迁移。'],
    [0, 'SESSION_SAVE_FAILED', '无法保存新会话，请使用邮箱密码重新登录恢复。'],
    [200, 'SECURE_STORAGE_FAILED', '无法保存账号凭据，请使用邮箱密码或原卡密恢复登录。'],
    [404, 'ENDPOINT_UNAVAILABLE', '服务端版本不支持此功能，请联系管理员升级。'],
    // Reason rules come before the status rules.
    [401, 'CONFIG_ERROR', '服务地址配置无效。'],
    [0, 'SESSION_UNAVAILABLE', '账号凭据已变更或无法读取，请重新打开账号后重试。'],
    [0, 'NETWORK_ERROR', '无法连接服务器，请检查地址和网络。'],
    [0, 'INVALID_RESPONSE', '服务器没有返回可用的授权信息。'],
    [200, 'INVALID_TOKEN', '账号授权已失效，请重新添加账号。'],
    [401, 'REQUEST_FAILED', '账号授权已失效，请重新添加账号。'],
    [401, undefined, '账号授权已失效，请重新添加账号。'],
    [409, 'ACCOUNT_ALREADY_ADDED', '这个账号已经添加，无需重复激活。'],
    [400, 'REDEEM_CODE_UNSUPPORTED_TYPE', '该兑换码不能用于客户端充值。'],
    [400, 'REDEEM_CODE_INVALID', '该订阅兑换码配置无效，请联系管理员。'],
    [400, 'INVALID_REQUEST', '兑换码或请求参数格式不正确，请检查后重试。'],
    [403, 'DEVICE_MISMATCH', '该兑换码已绑定其他设备，请联系客服处理换机。'],
    [403, 'FORBIDDEN', '该兑换码已绑定其他设备或当前服务禁止自助激活，请联系部署方。'],
    [403, undefined, '该兑换码已绑定其他设备或当前服务禁止自助激活，请联系部署方。'],
    [404, 'REDEEM_CODE_NOT_FOUND', '兑换码不存在，请检查输入。'],
    [404, 'NOT_FOUND', '服务器未能完成操作。'],
    [409, 'REDEEM_CODE_USED', '兑换码已使用，请更换兑换码或联系客服。'],
    [409, 'REDEEM_CODE_EXPIRED', '兑换码已过期，请更换兑换码。'],
    [409, 'REDEEM_CODE_LOCKED', '兑换码正在处理中，请稍后重试。'],
    [409, 'ACTIVATION_FAILED', '服务器未能完成操作。'],
    [429, 'RATE_LIMITED', '请求过于频繁，请等待后再试。'],
    [500, 'REQUEST_FAILED', '服务暂时无法完成操作，请稍后重试。'],
    [503, undefined, '服务暂时无法完成操作，请稍后重试。'],
    // A sentence of the core is never shown and matches nothing.
    [0, '找不到该账号的安全凭据，请重新添加账号。', '服务器未能完成操作。'],
    [undefined, undefined, '服务器未能完成操作。'],
    [200, '', '服务器未能完成操作。'],
    // Only an exact code matches.
    [0, 'account_disabled', '服务器未能完成操作。'],
    [0, 'toString', '服务器未能完成操作。'],
  ];
  it.each(cases)('status %s reason %s', (status, reason, message) => {
    expect(customerErrorMessage(status, reason)).toBe(message);
  });
});

describe('groupErrorMessage', () => {
  const cases: Case[] = [
    [0, 'SESSION_UNAVAILABLE', '账号凭据已变更或无法读取，请重新打开账号后重试。'],
    [0, 'SESSION_SAVE_FAILED', '无法保存新会话，请使用邮箱密码重新登录恢复。'],
    [200, 'CUSTOMER_API_KEY_NOT_UNIQUE', '无法唯一识别有效的客户 API 密钥，请联系管理员。'],
    [401, 'CONFIG_ERROR', '服务地址配置无效。'],
    [0, 'NETWORK_ERROR', '无法连接服务器，请检查网络后重试。'],
    [200, 'INVALID_RESPONSE', '服务器返回的分组信息无效。'],
    [404, 'ENDPOINT_UNAVAILABLE', '服务端版本不支持此功能，请联系管理员升级。'],
    [400, 'INVALID_REQUEST', 'API 密钥或分组参数无效。'],
    [401, 'INVALID_TOKEN', '账号授权已失效，请重新激活。'],
    [403, 'FORBIDDEN', '当前账号无权使用该分组。'],
    [404, 'NOT_FOUND', '未找到有效的客户 API 密钥。'],
    [429, undefined, '操作过于频繁，请稍后重试。'],
    [502, 'REQUEST_FAILED', '服务端暂时无法处理分组操作。'],
    [0, '找不到该账号的安全凭据，请重新添加账号。', '无法完成 API 密钥分组操作。'],
    [409, 'ACCOUNT_DISABLED', '无法完成 API 密钥分组操作。'],
  ];
  it.each(cases)('status %s reason %s', (status, reason, message) => {
    expect(groupErrorMessage(status, reason)).toBe(message);
  });
});

describe('codexErrorMessage', () => {
  const cases: [unknown, string][] = [
    ['CODEX_HOME_UNAVAILABLE: 无法确定 Codex 目录。', '无法确定 Codex 配置目录。'],
    ['CODEX_PERMISSION_DENIED: x', 'Codex 配置目录不可写，请检查文件权限。'],
    ['CODEX_AUTH_INVALID: x', 'Codex auth.json 已损坏或格式无效。'],
    ['CODEX_CONFIG_INVALID: a；b', 'Codex 配置无效，未完成修改。'],
    ['CODEX_STATE_DB_BUSY: Codex 历史任务数据库正在使用。', 'Codex 历史任务数据库正在使用，请关闭 Codex 后重试。'],
    ['CODEX_STATE_DB_INVALID: x', 'Codex 历史任务数据库不可用，未完成修改。'],
    ['CODEX_BACKUP_NOT_FOUND: 没有可用的官方配置基线。', '没有可用的官方配置备份。'],
    ['CODEX_BACKUP_INVALID: x', '官方配置备份缺失或已损坏。'],
    ['CODEX_RELAY_URL_INVALID: x', '无法从服务地址生成 Codex 转发地址。'],
    ['CODEX_WRITE_FAILED: x', '无法安全写入 Codex 配置。'],
    // A failed rollback is never shown as the lesser failure its text also names.
    [
      'CODEX_ROLLBACK_FAILED: CODEX_STATE_DB_BUSY: 忙。；回滚失败：CODEX_WRITE_FAILED: 写入失败。',
      '配置操作及自动回滚均失败，请勿启动 Codex，并联系技术支持。',
    ],
    ['CODEX_ROLLBACK_FAILED: CODEX_PERMISSION_DENIED: x；回滚失败：y', '配置操作及自动回滚均失败，请勿启动 Codex，并联系技术支持。'],
    // Two codes without a rollback: the one listed first wins.
    ['CODEX_WRITE_FAILED then CODEX_AUTH_INVALID', 'Codex auth.json 已损坏或格式无效。'],
    ['CODEX_OPERATION_LOCKED: x', 'Codex 配置操作锁不可用，请重启本程序后重试。'],
    ['CODEX_OPERATION_LOCK_INVALID: x', '应用数据目录中的 codex-operation.lock 不是普通文件，请删除它后重试。'],
    ['CODEX_OPERATION_RECORD_INVALID: x', '应用数据目录中的 codex-operation-record 是非空目录，请删除它后重试。'],
    [
      'CODEX_ACTIVE_ACCOUNT_INVALID: x',
      '应用数据目录中的 codex-active-account 不是普通文件，请重新应用或恢复官方配置；若它是目录，请先删除它。',
    ],
    ['CODEX_BACKUP_ENTRY_INVALID: x', '官方配置备份目录中有符号链接或特殊文件，请检查应用数据目录中的 codex-official-backup。'],
    [
      'CODEX_ROLLBACK_FAILED: CODEX_OPERATION_RECORD_INVALID: x；回滚失败：y',
      '配置操作及自动回滚均失败，请勿启动 Codex，并联系技术支持。',
    ],
    ['CODEX_CREDENTIAL_MISSING: 账号 API Key 为空。', 'Codex 配置操作失败，原配置未更改。'],
    ['CODEX_STATE_READ_FAILED: 无法读取 Codex 配置状态。', 'Codex 配置操作失败，原配置未更改。'],
    ['找不到该账号的安全凭据，请重新添加账号。', 'Codex 配置操作失败，原配置未更改。'],
    [new Error('CODEX_BACKUP_INVALID'), '官方配置备份缺失或已损坏。'],
    [undefined, 'Codex 配置操作失败，原配置未更改。'],
    [{ reason: 'x' }, 'Codex 配置操作失败，原配置未更改。'],
  ];
  it.each(cases)('%s', (failure, message) => {
    expect(codexErrorMessage(failure)).toBe(message);
  });
});
