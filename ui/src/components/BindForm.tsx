// E-mail binding of a signed-in account: the QQ e-mail, a code sent to it and the site
// password the account signs in with from then on.
import { useState } from 'preact/hooks';
import { checkNewPassword, type AccessModeProps, type SubmitSteps } from '../accessAttempt';
import { customerAuth } from '../api';
import { AccessFormFrame } from './AccessFormFrame';
import { EmailField } from './EmailField';
import { NewPasswordFields, NO_NEW_PASSWORD, type NewPassword } from './NewPasswordFields';

export function BindForm({ attempt, accountId, baseUrl, onCancel }: AccessModeProps) {
  const [secrets, setSecrets] = useState<NewPassword>(NO_NEW_PASSWORD);

  const clearSecrets = () => setSecrets(NO_NEW_PASSWORD);
  const steps: SubmitSteps = {
    prepare: () => {
      const checked = attempt.checkedEmail();
      const { password, confirmation, verifyCode } = secrets;
      checkNewPassword(password, confirmation, verifyCode);
      return (id, deviceId) => customerAuth({ baseUrl, accountId: id, deviceId, email: checked, password, bind: true, verifyCode });
    },
    clearInputs: clearSecrets,
    clearSecrets,
  };

  return (
    <>
      <p class="intro">
        绑定为可选操作。绑定后需使用邮箱和本站密码重新登录，原卡密将不能免密码恢复。余额、订阅和设备绑定保持不变。
      </p>
      <AccessFormFrame attempt={attempt} submitText="验证并绑定邮箱" signsIn={false} steps={steps} onCancel={onCancel}>
        <EmailField value={attempt.email} onInput={attempt.setEmail} />
        <NewPasswordFields
          attempt={attempt}
          codeFor={{ accountId: accountId ?? '' }}
          value={secrets}
          onChange={(changes) => setSecrets((now) => ({ ...now, ...changes }))}
        />
      </AccessFormFrame>
    </>
  );
}
